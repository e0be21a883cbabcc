# Shared compile settings and the helpers every folder uses.

add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# At -O2 GCC 12 reports maybe-uninitialized values inside the standard library's and Boost's
# inlined templates (std::expected in Asio's coroutine entry), pages of them and all false; the
# CI build (-O1, sanitizers) keeps the warning for this program's own code.
target_compile_options(velmora_options INTERFACE $<$<CONFIG:Release>:-Wno-maybe-uninitialized>)
# Asio keeps this many freed coroutine frames and handlers per thread for reuse (2 by default):
# a send nests more frames than that, and each frame beyond the cache was a malloc per event.
target_compile_definitions(velmora_options INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=16)
# Asio's and Beast's own functions are compiled once (base/async/asio_compiled.cpp,
# relay/beast_compiled.cpp) instead of in every unit that includes them.
target_compile_definitions(velmora_options INTERFACE BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
# Every unit is compiled with -pthread (glibc needs no library for it, but GLib's flags bring it to
# some units and not others): with one set of flags the tests' precompiled header serves them all.
target_compile_options(velmora_options INTERFACE -pthread)
target_link_options(velmora_options INTERFACE -pthread)
# A program records only the shared libraries it calls: a test that links the platform library
# for its in-memory backends then does not load GTK, WebKit and the rest at each start (about 180
# libraries and a third of a second of a sanitized start, paid by every test process).
target_link_options(velmora_options INTERFACE -Wl,--as-needed)
if(VELMORA_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${VELMORA_LINKER} VELMORA_HAS_LINKER)
  if(VELMORA_HAS_LINKER)
    target_link_options(velmora_options INTERFACE -fuse-ld=${VELMORA_LINKER})
  else()
    message(STATUS "${VELMORA_LINKER} is not installed: linking with the compiler's default linker")
  endif()
endif()
if(VELMORA_NO_PIE)
  target_link_options(velmora_options INTERFACE -no-pie)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELMORA_TSAN)
  target_compile_options(velmora_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velmora_options INTERFACE -fsanitize=thread)
  # Asio's reference counts order their release with a standalone fence, which the sanitizer
  # does not see; without std::atomic Asio counts with ordered atomic operations instead.
  target_compile_definitions(velmora_options INTERFACE BOOST_ASIO_DISABLE_STD_ATOMIC)
endif()
# A target's VELMORA_LATE_COMPILE_OPTIONS come after every shared flag above, so they can also
# turn one of them off (the tests' own units take VELMORA_TEST_CXX_FLAGS this way).
target_compile_options(velmora_options INTERFACE $<TARGET_PROPERTY:VELMORA_LATE_COMPILE_OPTIONS>)

# The layer table and the check of each library against it.
include(${CMAKE_CURRENT_LIST_DIR}/velmora_layers.cmake)

# velmora_library(<name> SOURCES ... DEPS ...): the library of one subsystem folder, target velmora_<name>.
#
# A library sees its own headers and those of the libraries it links, nothing else: instead of
# one include path over all of src/, each library gets an include root in the build tree holding
# one link named after its folder (include/protocol/protocol -> src/protocol), so includes keep
# the form "protocol/wire/wire_message.hpp" and a header of a library that is not linked is not
# found at all.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(VELMORA_OPENSSL_SOURCES)
    list(REMOVE_ITEM ARG_SOURCES ${VELMORA_OPENSSL_SOURCES})
  endif()
  velmora_check_layers(${name} "${ARG_SOURCES}")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
    message(FATAL_ERROR "velmora_library(${name}) must be called from a folder under src/")
  endif()
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(link_parent ${include_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  # A link left by an earlier configure may point at another checkout: always make it anew.
  file(REMOVE ${include_root}/${folder})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  add_library(velmora_${name} STATIC ${ARG_SOURCES})
  if(VELMORA_UNITY_BUILD)
    # A batch of sources compiled as one unit: Asio's, Beast's and spdlog's templates are parsed
    # and generated once per batch instead of once per file. File-local names must therefore be
    # unique within a library.
    set_target_properties(velmora_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(velmora_${name} PUBLIC ${include_root})
  target_link_libraries(velmora_${name} PUBLIC velmora_options ${ARG_DEPS})
endfunction()

# One precompiled header of the heavy, stable headers (GoogleTest, Asio, nlohmann, fmt) that every
# test binary reuses (VELMORA_TEST_PCH; the CI build sets it). A test whose flags differ from the
# header's, or that lacks one of its libraries' definitions, simply compiles without it.
function(velmora_test_pch_target)
  if(TARGET velmora_test_pch)
    return()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/velmora_test_pch.cpp "// The precompiled header's own unit.\n")
  add_library(velmora_test_pch STATIC ${PROJECT_BINARY_DIR}/velmora_test_pch.cpp)
  target_link_libraries(velmora_test_pch PRIVATE velmora_options GTest::gtest GTest::gmock
                        nlohmann_json::nlohmann_json fmt::fmt Boost::headers)
  set_target_properties(velmora_test_pch PROPERTIES VELMORA_LATE_COMPILE_OPTIONS "${VELMORA_TEST_CXX_FLAGS}")
  target_compile_definitions(velmora_test_pch PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                      VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_precompile_headers(velmora_test_pch PRIVATE
    <algorithm> <atomic> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <string_view> <thread> <variant> <vector>
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h>
    <boost/asio/io_context.hpp> <boost/asio/co_spawn.hpp> <boost/asio/ip/tcp.hpp>
    <boost/asio/ip/udp.hpp> <boost/asio/strand.hpp> <boost/asio/steady_timer.hpp>
    <boost/asio/use_awaitable.hpp> <boost/asio/use_future.hpp> <boost/asio/thread_pool.hpp>)
endfunction()

# velmora_test(<name> SOURCES ... DEPS ...): one GoogleTest binary registered with ctest.
# Tests run from the source tree so fixtures and Python peers are found by relative path.
#
# With VELMORA_UNITY_BUILD a test binary's sources are compiled in batches too, except those
# listed in VELMORA_SEPARATE_TEST_SOURCES (file-local helpers whose names another file of the
# same binary reuses): they keep a unit of their own.
#
# VELMORA_TEST_UNITY_BATCH_SIZE 0 puts all sources of a binary in one unit: a build that shows
# every clash of file-local names at once, whatever the batches happen to hold.
include(${PROJECT_SOURCE_DIR}/tests/separate_test_sources.cmake)
set(VELMORA_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per unit in batched builds (0: all)")
#
# NO_CTEST builds the program without a ctest entry, for a caller that registers its runs itself.
function(velmora_test name)
  cmake_parse_arguments(ARG "NO_CTEST" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(VELMORA_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_TEST_UNITY_BATCH_SIZE})
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(absolute ${source} ABSOLUTE)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
      if(relative IN_LIST VELMORA_SEPARATE_TEST_SOURCES)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE velmora_options GTest::gtest GTest::gmock GTest::gtest_main ${ARG_DEPS})
  # Shared helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES VELMORA_LATE_COMPILE_OPTIONS "${VELMORA_TEST_CXX_FLAGS}")
  target_compile_definitions(${name} PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(VELMORA_TEST_PCH)
    velmora_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM velmora_test_pch)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_NO_CTEST)
    return()
  endif()
  if(WIN32)
    # Listing a program's tests would start wine at build time: one ctest entry per program,
    # less the tests tests/windows_tests.cmake names in ${name}_WINDOWS_SKIPPED.
    set(filter "")
    if(${name}_WINDOWS_SKIPPED)
      list(JOIN ${name}_WINDOWS_SKIPPED ":" skipped)
      set(filter "--gtest_filter=-${skipped}")
    endif()
    add_test(NAME ${name} COMMAND ${name} ${filter})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} TIMEOUT ${ARG_TIMEOUT}
                                            LABELS "windows;${ARG_LABELS}")
    return()
  endif()
  set(environment "")
  if(VELMORA_SANITIZE)
    # System libraries (GTK, GLib, fontconfig ...) keep allocations until exit; see lsan.supp.
    set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  elseif(VELMORA_TSAN)
    # The first report fails the test; a report never scrolls by in a passing run.
    set(environment ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  set(lock "")
  if("x11" IN_LIST ARG_LABELS)
    # Tests that time input, selections and frames against their own X server run one at a
    # time: several X servers starving each other make their bounded waits run out.
    set(lock RESOURCE_LOCK x11)
  endif()
  # With no timings from an earlier run (a clean clone), ctest starts the costliest tests first:
  # the X server tests, which run one at a time, then the other end-to-end runs, so that neither
  # is left for the end of the run.
  set(cost "")
  if("x11" IN_LIST ARG_LABELS)
    set(cost COST 1000)
  elseif("e2e" IN_LIST ARG_LABELS)
    set(cost COST 100)
  endif()
  # The discovered tests' properties are written out as one flat list, so a second label would
  # run on into the next property: the first goes there, and all of them are set afterwards.
  set(first_label "")
  if(ARG_LABELS)
    list(GET ARG_LABELS 0 first_label)
  endif()
  # Tests that need no X server, namespace or program of their own run one process per suite
  # (VELMORA_TESTS_BY_SUITE; the CI build sets it); the others keep one process per test.
  set(by_suite ${VELMORA_TESTS_BY_SUITE})
  foreach(own IN ITEMS x11 e2e desktop)
    if(own IN_LIST ARG_LABELS)
      set(by_suite OFF)
    endif()
  endforeach()
  if(by_suite)
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suite_properties.txt")
    set(properties "TIMEOUT ${ARG_TIMEOUT}")
    if(ARG_LABELS)
      string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
    endif()
    if(environment)
      list(GET environment 1 variables)
      string(APPEND properties " ENVIRONMENT [==[${variables}]==]")
    endif()
    file(WRITE "${properties_file}" "${properties}")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_FILE=${suites_file}
              -D TEST_PREFIX_FILE=${properties_file} -D WORKING_DIRECTORY=${PROJECT_SOURCE_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/velmora_test_suites.cmake
      BYPRODUCTS ${suites_file}
      VERBATIM)
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE "${include_file}"
      "if(EXISTS [==[${suites_file}]==])\n"
      "  include([==[${suites_file}]==])\n"
      "else()\n"
      "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    return()
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${first_label}" ${environment} ${lock} ${cost}
                       DISCOVERY_TIMEOUT 60)
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_script}"
      "foreach(discovered IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${discovered}\" PROPERTIES LABELS [==[${ARG_LABELS}]==])\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
  endif()
endfunction()
