# The Windows program, cross-built here against the Windows SDK (scripts/windows-sdk.sh, through
# its qt.toolchain.cmake): the app library and the host, with the Qt and MinGW run-time DLLs they
# need beside them, packaged as a portable zip and a per-user setup (packaging/windows/).

# The installed layout is the runnable one: bexel.exe with data/ beside it.
set(BEXEL_INSTALL_PRIVATE_DIR ".")

find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
find_package(QCoro6 REQUIRED COMPONENTS Core)
qcoro_enable_coroutines()

# Boost: Debian's headers through a folder that holds only boost/ (the whole /usr/include would
# put the host's C library before the cross compiler's), and its two compiled libraries built
# from their sources.
set(BEXEL_BOOST_INCLUDE_DIR "" CACHE PATH "A folder holding only boost/, Boost's headers")
if(NOT EXISTS "${BEXEL_BOOST_INCLUDE_DIR}/boost/version.hpp")
  message(FATAL_ERROR "BEXEL_BOOST_INCLUDE_DIR must hold boost/ (scripts/build-windows.sh sets it)")
endif()
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${BEXEL_BOOST_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB")
add_library(bexel_boost_sources STATIC "${CMAKE_CURRENT_LIST_DIR}/windows/boost_sources.cpp")
# Boost's sources are not ours to hold to our warnings.
target_compile_options(bexel_boost_sources PRIVATE -w)
# Boost.UUID's random generator asks the system through BCrypt.
target_link_libraries(bexel_boost_sources PUBLIC Boost::headers bcrypt)
add_library(Boost::json ALIAS bexel_boost_sources)
add_library(Boost::url ALIAS bexel_boost_sources)

# Qt's headers redeclare exported friends without dllimport, which GCC warns about on Windows.
add_compile_options(-Wno-attributes)

bexel_add_subdirs(protocol engine app host)
add_subdirectory(packaging/windows)
if(BEXEL_TESTS)
  add_subdirectory(tests/windows)  # helpers of the test under Wine, not shipped
endif()
