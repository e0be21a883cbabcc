# Test sources that keep a compile unit of their own in batched builds: a file-local helper or
# fixture of theirs shares its name with one in another file of the same binary.
set(VELMORA_SEPARATE_TEST_SOURCES
  tests/base/channel_test.cpp
  tests/base/text_test.cpp
  tests/clipboard/clipboard_delivery_test.cpp
  tests/core/app/lan_peer_table_test.cpp
  tests/discovery/mdns_txt_test.cpp
  tests/e2e/desktops_keys_e2e_test.cpp
  tests/e2e/desktops_pointer_e2e_test.cpp
  tests/evtap/x11/x11_hook_backend_test.cpp
  tests/evtap/x11/x11_injector_test.cpp
  tests/input/cursor_hider_test.cpp
  tests/input/forward_input_task_test.cpp
  tests/input/routing_properties_test.cpp
  tests/platform/x11_event_wait_test.cpp
  tests/protocol/wire/presence_messages_test.cpp
  tests/protocol/wire/shared_records_wire_test.cpp
  tests/protocol/wire/video_messages_test.cpp
  tests/protocol/wire/wire_decode_test.cpp
  tests/relay/net/relay_sign_in_test.cpp
  tests/relay/net/relay_worker_test.cpp
  tests/relay/relay_backoff_test.cpp
  tests/relay/relay_session_state_test.cpp
  tests/relay/sign_in_crypto_test.cpp
  tests/video/remote_view_stream_test.cpp
)
