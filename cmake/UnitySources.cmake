# Compiling a target's sources in batches, each batch one translation unit that includes its files, reads
# the standard library's and the libraries' headers once for many files instead of once for each: most of a
# source file's compile time goes to those headers. CMake's own unity builds name the files by absolute
# paths, which would make every object of a clone in another folder a new one to ccache; these batches name
# them relative to the batch's own folder, so a clone anywhere compiles the same text.
#
# VANTLE_UNITY_BATCH is the number of files in a batch (0 compiles every file on its own). A file with
# compile options of its own is compiled on its own.
set(VANTLE_UNITY_BATCH 16 CACHE STRING "Source files compiled together as one translation unit (0: each alone)")

# Sets `out` to what `target` compiles in place of `sources`.
function(vantle_unity_sources out target)
    if(NOT VANTLE_UNITY_BATCH)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
    set(compiled "")
    set(batch "")
    set(count 0)
    set(index 0)
    foreach(source ${ARGN})
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(options)
            list(APPEND compiled ${source})
            continue()
        endif()
        file(RELATIVE_PATH path ${folder} ${source})
        string(APPEND batch "#include \"${path}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL VANTLE_UNITY_BATCH)
            vantle_unity_write(${folder}/${index}.cpp "${batch}")
            list(APPEND compiled ${folder}/${index}.cpp)
            set(batch "")
            set(count 0)
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    if(count GREATER 0)
        vantle_unity_write(${folder}/${index}.cpp "${batch}")
        list(APPEND compiled ${folder}/${index}.cpp)
    endif()
    set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# Writes a batch only when it changed, so that configuring again compiles nothing again.
function(vantle_unity_write file text)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE ${file} "${text}")
endfunction()
