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
# A Windows program cannot start the Python oracle: its comparisons run in the Linux build.
set(base_tests_WINDOWS_SKIPPED FloatText.PythonJsonReadsTheSameDoubles)
velmora_test(base_tests DEPS velmora_base SOURCES
  ${windows_tests}/base/async_test.cpp
  ${windows_tests}/base/channel_test.cpp
  ${windows_tests}/base/error_test.cpp
  ${windows_tests}/base/log_test.cpp
  ${windows_tests}/base/stage_trace_test.cpp
  ${windows_tests}/base/text_test.cpp
  ${windows_tests}/base/thread_reuse_test.cpp
  ${base_random_tests})

# The JSON oracle and the payload listings compare against Python; the device identity needs
# OpenSSL.
set(model_key_tests "")
if(VELMORA_WINDOWS_FULL)
  set(model_key_tests ${windows_tests}/model/device_identity_test.cpp)
endif()
set(model_tests_WINDOWS_SKIPPED DeviceKeyTest.GeneratedKeysMatchDissononceDerivation
    DeviceKeyTest.DeviceIdIsTheFirstTwelveBytesOfTheDigest)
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

# Most of the platform layer's portable tests run against its Linux backends (sysfs, DDC/CI
# devices, desktop files and sockets): the Win32 backends have tests of their own below.
if(EXISTS ${windows_tests}/platform/html_clipboard_format_test.cpp)
  velmora_test(platform_tests DEPS velmora_platform SOURCES ${windows_tests}/platform/html_clipboard_format_test.cpp
    ${windows_tests}/platform/mdns_unavailable_daemon_test.cpp)
endif()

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
# A session has one desktop: one pointer and cursor, one foreground window, one clipboard. The
# hook tests inject input and move the pointer over windows of their own, the cursor tests set
# the pointer and read the cursor back: run side by side, each meets the other's input.
foreach(desktop_test IN ITEMS platform_win32_tests evtap_win32_tests)
  if(TEST ${desktop_test})
    set_tests_properties(${desktop_test} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endforeach()

# The full build (with OpenSSL from scripts/setup-windows): the portable tests of the libraries
# above the platform layer. Left out: the tests that start the node program or the Python peers
# (interop, generated wire tables, the relay server), those that use POSIX sockets, and the
# decoder's small-stack runs (Boost.Thread, which Debian does not build for mingw).
if(NOT VELMORA_WINDOWS_FULL)
  return()
endif()
# The tests on the core's harness keep their state in the system's files, through the Win32
# file backends.
set(windows_system_files OFF)
if(EXISTS ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_file_operations.cpp
   AND EXISTS ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_file_lock.cpp)
  set(windows_system_files ON)
endif()

velmora_test(wire_tests DEPS velmora_protocol SOURCES
  ${windows_tests}/protocol/wire/byte_element_scan_test.cpp
  ${windows_tests}/protocol/wire/date_time_test.cpp
  ${windows_tests}/protocol/wire/group_messages_test.cpp
  ${windows_tests}/protocol/wire/msgpack_skip_test.cpp
  ${windows_tests}/protocol/wire/presence_messages_test.cpp
  ${windows_tests}/protocol/wire/realtime_messages_test.cpp
  ${windows_tests}/protocol/wire/shared_records_wire_test.cpp
  ${windows_tests}/protocol/wire/video_messages_test.cpp
  ${windows_tests}/protocol/wire/wire_encode_test.cpp
  ${windows_tests}/protocol/wire/wire_memory_test.cpp
  ${windows_tests}/protocol/wire/wire_message_json_test.cpp
  ${windows_tests}/protocol/wire/wire_seed_corpus_test.cpp)
velmora_test(secure_link_tests DEPS velmora_protocol velmora_platform SOURCES
  ${windows_tests}/protocol/secure/message_buffer_test.cpp
  ${windows_tests}/protocol/secure/noise_handshake_test.cpp
  ${windows_tests}/protocol/secure/secure_frame_test.cpp
  ${windows_tests}/protocol/secure/secure_link_test.cpp
  ${windows_tests}/protocol/secure/secure_message_test.cpp)

velmora_test(core_layout_tests DEPS velmora_core velmora_platform SOURCES
  ${windows_tests}/core/layout_validation_test.cpp
  ${windows_tests}/core/layout_placement_test.cpp
  ${windows_tests}/core/layout_direction_test.cpp
  ${windows_tests}/core/removed_members_test.cpp
  ${windows_tests}/core/state_normalize_test.cpp
  ${windows_tests}/core/layout_extreme_values_test.cpp)
if(windows_system_files)
  file(GLOB core_app_test_sources CONFIGURE_DEPENDS ${windows_tests}/core/app/*_test.cpp)
  list(FILTER core_app_test_sources EXCLUDE REGEX "/node_[a-z_]+_test\\.cpp$")
  velmora_test(core_app_tests DEPS velmora_core velmora_platform SOURCES ${core_app_test_sources})
  file(GLOB core_merge_test_sources CONFIGURE_DEPENDS ${windows_tests}/core/merge/*_test.cpp)
  velmora_test(core_merge_tests DEPS velmora_core velmora_platform SOURCES ${core_merge_test_sources})
  target_include_directories(core_merge_tests PRIVATE ${windows_tests}/core)
  file(GLOB core_snapshot_test_sources CONFIGURE_DEPENDS ${windows_tests}/core/snapshot/*_test.cpp)
  velmora_test(core_snapshot_tests DEPS velmora_core velmora_platform SOURCES ${core_snapshot_test_sources})
endif()

if(windows_system_files)
  file(GLOB network_test_sources CONFIGURE_DEPENDS ${windows_tests}/network/*_test.cpp)
  # realtime_allocation counts allocations through glibc's own allocator entry points.
  list(FILTER network_test_sources EXCLUDE REGEX "/(incoming_links|python_peer|realtime_allocation)_test\\.cpp$")
  velmora_test(network_tests DEPS velmora_network velmora_platform
    SOURCES ${network_test_sources} ${windows_tests}/network/support/synthetic_video_port.cpp)

  file(GLOB discovery_test_sources CONFIGURE_DEPENDS ${windows_tests}/discovery/*_test.cpp)
  velmora_test(discovery_tests DEPS velmora_discovery velmora_platform nlohmann_json::nlohmann_json
    SOURCES ${discovery_test_sources})
endif()

velmora_test(input_routing_tests DEPS velmora_input velmora_core SOURCES
  ${windows_tests}/input/routing_graph_test.cpp
  ${windows_tests}/input/routing_properties_test.cpp)
velmora_test(input_display_tests DEPS velmora_input SOURCES ${windows_tests}/input/monitor_displays_test.cpp)
if(windows_system_files)
  velmora_test(input_sharing_tests DEPS velmora_input velmora_core SOURCES
    ${windows_tests}/input/held_input_test.cpp
    ${windows_tests}/input/remote_input_receipt_test.cpp
    ${windows_tests}/input/injection_worker_test.cpp
    ${windows_tests}/input/input_capture_test.cpp
    ${windows_tests}/input/desktop_geometry_test.cpp
    ${windows_tests}/input/hook_routing_test.cpp
    ${windows_tests}/input/forward_input_task_test.cpp
    ${windows_tests}/input/cursor_hider_test.cpp
    ${windows_tests}/input/brightness_worker_test.cpp)
endif()

set(clipboard_html_tests "")
if(EXISTS ${windows_tests}/clipboard/html_clipboard_format_test.cpp)
  set(clipboard_html_tests ${windows_tests}/clipboard/html_clipboard_format_test.cpp)
endif()
velmora_test(clipboard_tests DEPS velmora_clipboard SOURCES
  ${windows_tests}/clipboard/clipboard_bundle_test.cpp
  ${windows_tests}/clipboard/png_image_test.cpp
  ${windows_tests}/clipboard/clipboard_watcher_test.cpp
  ${windows_tests}/clipboard/apply_clipboard_test.cpp
  ${clipboard_html_tests})
if(windows_system_files)
  velmora_test(clipboard_core_tests DEPS velmora_clipboard velmora_core velmora_platform SOURCES
    ${windows_tests}/clipboard/core_clipboard_port_test.cpp
    ${windows_tests}/clipboard/clipboard_delivery_test.cpp)
endif()

if(windows_system_files)
  velmora_test(video_tests DEPS velmora_video velmora_network velmora_platform PkgConfig::TURBOJPEG SOURCES
    ${windows_tests}/video/preview_encoder_test.cpp
    ${windows_tests}/video/display_under_cursor_test.cpp
    ${windows_tests}/video/realtime_capture_test.cpp
    ${windows_tests}/video/remote_view_stream_test.cpp)
endif()

# The relay client's rules and its write queue; the session tests need the Python test relay.
if(TARGET velmora_relay)
  file(GLOB relay_rules_test_sources CONFIGURE_DEPENDS ${windows_tests}/relay/*_test.cpp)
  # Node's URL parser, the other oracle, runs in the Linux build.
  set(relay_rules_tests_WINDOWS_SKIPPED ValidateRelayUrl.AgreesWithNodeWhatwgUrl)
  velmora_test(relay_rules_tests DEPS velmora_relay nlohmann_json::nlohmann_json SOURCES ${relay_rules_test_sources})
  velmora_test(relay_client_tests DEPS velmora_relay velmora_network velmora_core velmora_platform
    nlohmann_json::nlohmann_json SOURCES ${windows_tests}/relay/net/relay_write_queue_test.cpp)
endif()

# The Windows desktop's bundle of backends, as the node chooses it, and the node itself.
if(TARGET velmora_app)
  velmora_test(app_win32_tests DEPS velmora_app TIMEOUT 180 SOURCES ${windows_tests}/app/win32_backends_test.cpp
    ${windows_tests}/app/win32_node_test.cpp)
  add_dependencies(app_win32_tests velmora-node)
  target_compile_definitions(app_win32_tests PRIVATE VELMORA_NODE_PROGRAM="$<TARGET_FILE:velmora-node>")
  set_tests_properties(app_win32_tests PROPERTIES RESOURCE_LOCK wine_desktop)
endif()

# The relay's TLS against Windows' root store, beside the Python test relay, which a Windows
# program cannot start: the script starts it and runs the program under wine. The TLS context is
# made once per process, so the run that trusts the relay's CA and the run that does not are two.
if(TARGET velmora_relay)
  velmora_test(relay_roots_tests NO_CTEST DEPS velmora_relay velmora_platform nlohmann_json::nlohmann_json
    SOURCES ${windows_tests}/relay/win32/relay_system_roots_test.cpp)
  foreach(run IN ITEMS trusted:*Verified untrusted:*Refused)
    string(REPLACE ":" ";" run ${run})
    list(GET run 0 run_name)
    list(GET run 1 run_filter)
    add_test(NAME relay_roots_${run_name}_tests
      COMMAND /usr/bin/python3 ${windows_tests}/support/with_test_relay.py
        --script ${windows_tests}/relay/server/test_relay.py
        --constants ${PROJECT_SOURCE_DIR}/src/relay/relay_constants.hpp
        --report-name relay_roots_${run_name}_tests
        -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:relay_roots_tests> --gtest_filter=RelaySystemRoots.${run_filter})
    # Both change the session's one root store.
    set_tests_properties(relay_roots_${run_name}_tests PROPERTIES WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      TIMEOUT 300 LABELS windows RESOURCE_LOCK wine_root_store)
  endforeach()
endif()

# The person's own program on a Windows desktop: a window over the whole desktop that reports
# what it was given and copies and pastes, for the Linux-side test that runs two velmora-node.exe
# under wine (tests/e2e/wine_desktops_e2e_test.cpp, run by scripts/test-windows).
add_executable(velmora-desk-window ${windows_tests}/e2e/win32_desk_window.cpp)
target_link_libraries(velmora-desk-window PRIVATE velmora_options nlohmann_json::nlohmann_json)
