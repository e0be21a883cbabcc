# The test programs of the Windows build, by file: the portable tests that compile for Windows
# and run under wine, and the Win32 backends' own tests. Tests that need POSIX calls, an X
# server, network namespaces or the Python peers are not listed.

set(windows_tests ${PROJECT_SOURCE_DIR}/tests)

# Tests of the system's random source (OpenSSL's) need the full build.
set(base_random_tests "")
if(VELMORA_WINDOWS_FULL)
  set(base_random_tests ${windows_tests}/base/float_text_test.cpp ${windows_tests}/base/seams_test.cpp)
endif()
velmora_test(base_tests DEPS velmora_base SOURCES
  ${windows_tests}/base/async_test.cpp
  ${windows_tests}/base/channel_test.cpp
  ${windows_tests}/base/error_test.cpp
  ${windows_tests}/base/log_test.cpp
  ${windows_tests}/base/lower_case_test.cpp
  ${windows_tests}/base/stage_trace_test.cpp
  ${windows_tests}/base/text_test.cpp
  ${base_random_tests})

velmora_test(evtap_tests DEPS velmora_evtap TIMEOUT 120 SOURCES
  ${windows_tests}/evtap/injection_math_test.cpp
  ${windows_tests}/evtap/sim_hook_backend_test.cpp
  ${windows_tests}/evtap/virtual_keys_test.cpp)

# The Win32 backends against wine (with the runner's display when a session gives one).
file(GLOB platform_win32_test_sources CONFIGURE_DEPENDS ${windows_tests}/platform/win32/*.cpp)
if(platform_win32_test_sources)
  velmora_test(platform_win32_tests DEPS velmora_platform TIMEOUT 120 SOURCES ${platform_win32_test_sources})
endif()
file(GLOB evtap_win32_test_sources CONFIGURE_DEPENDS ${windows_tests}/evtap/win32/*.cpp)
if(evtap_win32_test_sources)
  velmora_test(evtap_win32_tests DEPS velmora_evtap TIMEOUT 120 SOURCES ${evtap_win32_test_sources})
endif()
