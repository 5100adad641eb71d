# The product: 32-bit Windows (posix thread model: GoogleTest needs std::mutex).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ONESETUP_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
