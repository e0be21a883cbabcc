# The test programs of the Windows build, by file: the portable tests that compile for Windows
# and run under wine, and the Win32 backends' own tests. Tests that need POSIX calls, an X
# server, network namespaces or the Python peers are not listed.

set(windows_tests ${PROJECT_SOURCE_DIR}/tests)

# The lower-case table is checked against Python's in the Linux build.
# Tests of the system's random source (OpenSSL's) need the full build.
set(base_random_tests "")
if(VELMORA_WINDOWS_FULL)
  set(base_random_tests ${windows_tests}/base/float_text_test.cpp ${windows_tests}/base/seams_test.cpp)
endif()
# Asio's Windows loop waits at its shutdown until the work it counts is gone; a task suspended on
# one loop on a timer of the other is that work, so a runtime ending with such tasks never ends.
set(base_tests_WINDOWS_SKIPPED Runtime.RealtimeLoopRunsOnOneThreadAndEndsWithTheRuntime)
velmora_test(base_tests DEPS velmora_base SOURCES
  ${windows_tests}/base/async_test.cpp
  ${windows_tests}/base/channel_test.cpp
  ${windows_tests}/base/error_test.cpp
  ${windows_tests}/base/log_test.cpp
  ${windows_tests}/base/stage_trace_test.cpp
  ${windows_tests}/base/text_test.cpp
  ${base_random_tests})

# The JSON oracle and the payload listings compare against Python; the device identity needs
# OpenSSL.
set(model_key_tests "")
if(VELMORA_WINDOWS_FULL)
  set(model_key_tests ${windows_tests}/model/device_identity_test.cpp)
endif()
velmora_test(model_tests DEPS velmora_model SOURCES
  ${windows_tests}/model/group_records_json_test.cpp
  ${windows_tests}/model/group_state_json_test.cpp
  ${windows_tests}/model/json_reader_test.cpp
  ${windows_tests}/model/record_definition_test.cpp
  ${windows_tests}/model/settings_test.cpp
  ${model_key_tests})
velmora_test(payload_model_tests DEPS velmora_model SOURCES
  ${windows_tests}/model/payload/keys_test.cpp
  ${windows_tests}/model/payload/remote_input_test.cpp
  ${windows_tests}/model/payload/sequence_window_test.cpp
  ${windows_tests}/model/payload/snapshot_parts_test.cpp)
# The state file's writes on the system's files (the other state tests start children, a
# Secret Service, or check the XDG folders).
if(EXISTS ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_file_operations.cpp)
  # Those check POSIX modes and errno texts; the Win32 file operations' own tests are in
  # platform_win32_tests.
  set(state_file_tests_WINDOWS_SKIPPED "PosixAtomicWrite.*")
  velmora_test(state_file_tests DEPS velmora_model velmora_platform SOURCES
    ${windows_tests}/model/state/atomic_write_test.cpp)
endif()

# The platform layer's portable tests run against its Linux backends (sysfs, DDC/CI devices,
# desktop files and sockets): the Win32 backends have tests of their own below.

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
