# Compiling a target's sources in batches, each batch one translation unit that includes its files, reads
# the standard library's and the libraries' headers once for many files instead of once for each: most of a
# source file's compile time goes to those headers. CMake's own unity builds name the files by absolute
# paths, which would make every object of a clone in another folder a new one to ccache; these batches name
# them relative to the batch's own folder, so a clone anywhere compiles the same text.
#
# VANTLE_UNITY_BATCH is the number of files in a batch (0 compiles every file on its own). A file with
# compile options of its own is compiled on its own.
set(VANTLE_UNITY_BATCH 16 CACHE STRING "Source files compiled together as one translation unit (0: each alone)")

# GCC warns of a type of external linkage that holds one of an anonymous namespace only when the type is
# not the main file's own, and in a batch no file is the main file.
if(VANTLE_UNITY_BATCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
endif()

# Sets `out` to what `target` compiles in place of `sources`.
function(vantle_unity_sources out target)
    if(NOT VANTLE_UNITY_BATCH)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(compiled "")
    set(batched "")
    foreach(source ${ARGN})
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(options)
            list(APPEND compiled ${source})
        else()
            list(APPEND batched ${source})
        endif()
    endforeach()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
    list(LENGTH batched count)
    set(first 0)
    set(index 0)
    while(first LESS count)
        list(SUBLIST batched ${first} ${VANTLE_UNITY_BATCH} batch)
        set(text "")
        foreach(source ${batch})
            file(RELATIVE_PATH path ${folder} ${source})
            string(APPEND text "#include \"${path}\"\n")
        endforeach()
        vantle_unity_write(${folder}/${index}.cpp "${text}")
        list(APPEND compiled ${folder}/${index}.cpp)
        math(EXPR first "${first} + ${VANTLE_UNITY_BATCH}")
        math(EXPR index "${index} + 1")
    endwhile()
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
