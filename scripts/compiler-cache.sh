# Sourced by the test scripts, from the clone's top folder: every build they configure compiles through
# ccache, so that a clone in another folder (CI's, each run) builds from what an earlier clone built.
# Read at a build folder's first configuration only.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# Paths inside the clone count relative to it, and the folder compiled in does not count.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
