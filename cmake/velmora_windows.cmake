# The libraries of the Windows cross-build, in place of the host's packages.
#
# Boost, fmt, spdlog and nlohmann-json are used header-only from the host's Debian packages, each
# through a folder that holds only a link to that package's headers (the host's /usr/include
# itself would bring glibc's and X11's headers into a Windows build). GoogleTest is built from
# Debian's sources. OpenSSL (and the image codecs) come from scripts/setup-windows's cache; without
# them only the libraries up to the platform layer are built, less the units that call OpenSSL.

find_package(Threads REQUIRED)

function(velmora_host_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/host-headers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${folder})
  file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()

velmora_host_headers(Boost::headers boost)
# Asio's sockets, its AcceptEx/ConnectEx and the random numbers it seeds with.
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock bcrypt)
velmora_host_headers(fmt::fmt fmt)
set_property(TARGET fmt::fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
velmora_host_headers(spdlog::spdlog spdlog)
set_property(TARGET spdlog::spdlog PROPERTY INTERFACE_LINK_LIBRARIES fmt::fmt)
velmora_host_headers(nlohmann_json::nlohmann_json nlohmann)

# The backends build (the CI stage) leaves OpenSSL out even where the cache has it.
option(VELMORA_WINDOWS_BACKENDS_ONLY "Build only base, model, the hook layer and platform for Windows" OFF)
if(NOT VELMORA_WINDOWS_BACKENDS_ONLY)
  set(OPENSSL_USE_STATIC_LIBS ON)
  find_package(OpenSSL 3 QUIET)
endif()
if(OpenSSL_FOUND)
  set(VELMORA_WINDOWS_FULL ON)
  # A static libcrypto reads the system's entropy and certificate stores.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32 bcrypt)
  find_package(PNG REQUIRED)
  # The two libraries the Linux build takes from pkg-config, under the same target names.
  find_path(VELMORA_TURBOJPEG_INCLUDE turbojpeg.h REQUIRED)
  find_library(VELMORA_TURBOJPEG_LIBRARY NAMES turbojpeg-static turbojpeg REQUIRED)
  add_library(PkgConfig::TURBOJPEG STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::TURBOJPEG PROPERTIES IMPORTED_LOCATION ${VELMORA_TURBOJPEG_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_TURBOJPEG_INCLUDE})
  find_path(VELMORA_IDN2_INCLUDE idn2.h REQUIRED)
  find_library(VELMORA_IDN2_LIBRARY NAMES libidn2.a idn2 REQUIRED)
  add_library(PkgConfig::LIBIDN2 STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::LIBIDN2 PROPERTIES IMPORTED_LOCATION ${VELMORA_IDN2_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_IDN2_INCLUDE} INTERFACE_COMPILE_DEFINITIONS IDN2_STATIC)
else()
  set(VELMORA_WINDOWS_FULL OFF)
  if(NOT VELMORA_WINDOWS_BACKENDS_ONLY)
    message(STATUS "OpenSSL for Windows not found under ${VELMORA_WINDOWS_CACHE} (scripts/setup-windows builds it)")
  endif()
  message(STATUS "Windows: building base, model, evtap and platform only")
  # Stands for the absent library: the units that call it are left out of their libraries.
  add_library(OpenSSL::Crypto INTERFACE IMPORTED GLOBAL)
  set(VELMORA_OPENSSL_SOURCES
    ${PROJECT_SOURCE_DIR}/src/base/openssl_random.cpp
    ${PROJECT_SOURCE_DIR}/src/model/secret.cpp
    ${PROJECT_SOURCE_DIR}/src/model/device_key.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/sealing_data_protector.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_trusted_roots.cpp)
endif()

if(VELMORA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its targets come with the GTest:: names the tests link.
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Each test program runs under the wine runner with this build's own wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE_RUN} --prefix ${PROJECT_BINARY_DIR}/wine-prefix)

if(VELMORA_WINDOWS_FULL)
  set(velmora_windows_subsystems base model win32 protocol platform evtap core network discovery input clipboard video relay)
else()
  set(velmora_windows_subsystems base model win32 platform evtap)
endif()

# After the libraries are added. Without OpenSSL the model's units that call it are missing, so
# its sources stay one unit each: a test then takes only the units it uses, none of which may
# need those.
function(velmora_windows_libraries_added)
  if(NOT VELMORA_WINDOWS_FULL)
    set_target_properties(velmora_model PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()
