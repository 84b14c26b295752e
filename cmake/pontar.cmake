# Build rules shared by every folder.
#
# Every source includes from the top of the tree ("message/basemsg.h",
# "comm/data_socket.h"): each library names the top as its include
# directory, PUBLIC, for its own sources and for those that use it.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A field list runs in the source file of every class that inherits it:
  # one written in another class's source file must be in its header (an
  # optimised build finds no copy of it to link).
  add_compile_options(-Werror=undefined-func-template)
  # A station record (TrainRecord) has a virtual Init and, so that the
  # record pool may give its slots back with their pages, a trivial
  # destructor; it is never deleted through a pointer to a base, so the
  # warning at every container of records tells nothing.
  add_compile_options(-Wno-delete-non-abstract-non-virtual-dtor)
endif()

if(PONTAR_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every library; the fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g)
  add_link_options(-fsanitize=address,undefined)
elseif(PONTAR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
elseif(PONTAR_SANITIZE)
  # address;undefined: a finding ends the test with a failure
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Message classes register themselves from static initialisers, so their
# object files must reach every executable whole: the message folders are
# object libraries, and an executable takes them all with this call.
function(pontar_message_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY PONTAR_MESSAGE_LIBS ${name})
endfunction()

function(pontar_link_messages target)
  get_property(libs GLOBAL PROPERTY PONTAR_MESSAGE_LIBS)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()

# Executables of a sanitizer build are not position-independent: the
# sanitizers' static data (a source location and a type for every check)
# would otherwise be millions of relocations that the loader applies at
# every start, and the tests start these programs thousands of times.
if(PONTAR_SANITIZE AND NOT PONTAR_SANITIZE STREQUAL "fuzzer")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# With PONTAR_TEST_SUITES set to a word ("Concurrency"), the test binaries
# hold and run only the suites whose name holds that word: a test source
# without such a suite is left out, and so is a folder without one.
set(PONTAR_TEST_SUITES "" CACHE STRING "Build and run only the test suites whose name holds this word")

# True (in the variable) when the source defines a test.
function(pontar_defines_tests source var)
  file(READ ${source} text)
  string(REGEX MATCH "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(" found "${text}")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# True when the source defines a suite whose name holds PONTAR_TEST_SUITES.
function(pontar_defines_chosen_suite source var)
  file(READ ${source} text)
  string(REGEX MATCH "(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]*${PONTAR_TEST_SUITES}" found "${text}")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# True when a source of the folder defines a chosen suite (always without
# PONTAR_TEST_SUITES). What the sources define is looked at again when one
# of them changes.
function(pontar_folder_has_chosen_suites folder var)
  set(${var} TRUE PARENT_SCOPE)
  if(NOT PONTAR_TEST_SUITES)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  foreach(source ${sources})
    pontar_defines_chosen_suite(${source} found)
    if(found)
      return()
    endif()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

# With PONTAR_UNITY_TESTS on, a test binary compiles its sources in batches,
# each batch as one file. Unoptimised and under the sanitizers, a good part
# of a test source's compile time goes to the GoogleTest and library
# templates that every test source instantiates, and a batch generates them
# once: each batch costs about 7 seconds of one processor beside its
# sources' own code (four of message_tests' batches of 15 seconds
# took 47 seconds one by one and 26 as one file).
# So no two sources of a binary may define one name at file scope
# (tools/check-test-names lists them). The binary's list of sources says
# where its batches begin, each at a BATCH: a batch holds sources that take
# about 45 seconds as a batch in debug-asan on two processors, a few to a
# binary, which keeps both processors of a first build busy to its end
# while an edit recompiles the batch of the source, a minute at most.
# A new source goes into the batch it is listed in. The .ninja_log of a
# build has each batch's time (Unity/unity_<n>_cxx.cxx.o for the batch
# after the nth BATCH). The
# libraries are never built so: their message classes register themselves
# from static initialisers, an object file each.
option(PONTAR_UNITY_TESTS "Compile the test sources of a binary in batches" OFF)

# One GoogleTest binary per folder:
#
#   pontar_test_binary(name [SHARDS n] [COST seconds] sources... [BATCH sources...]...)
#
# CTest runs the binary as n processes (1 when not given), name.1of<n> to
# name.<n>of<n>, each with its share of the tests (GoogleTest's sharding),
# rather than one process per test: a process of a sanitizer build costs
# more to start and end than most tests take. A failing process prints the
# names of its failing tests at its end, and the output of each above.
# COST is about the seconds a process takes in debug-asan: CTest starts the
# costliest first, so that a long one does not begin when the others are
# nearly done (once CTest has run them it orders them by their own times).
function(pontar_test_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS;COST" "")
  set(sources "")
  set(batch 0)
  foreach(source ${arg_UNPARSED_ARGUMENTS})
    if(source STREQUAL "BATCH")
      math(EXPR batch "${batch} + 1")
      continue()
    endif()
    if(PONTAR_TEST_SUITES)
      pontar_defines_tests(${source} tests)
      pontar_defines_chosen_suite(${source} chosen)
      if(tests AND NOT chosen)
        continue()
      endif()
    endif()
    list(APPEND sources ${source})
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${batch})
  endforeach()
  add_executable(${name} ${sources})
  if(PONTAR_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  pontar_link_messages(${name})

  set(shards 1)
  if(arg_SHARDS)
    set(shards ${arg_SHARDS})
  endif()
  set(environment "TZ=CST-8" "GTEST_TOTAL_SHARDS=${shards}")
  if(PONTAR_TEST_SUITES)
    list(APPEND environment "GTEST_FILTER=*${PONTAR_TEST_SUITES}*.*")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}.${number}of${shards} COMMAND ${name})
    set_tests_properties(${name}.${number}of${shards} PROPERTIES
                         ENVIRONMENT "${environment};GTEST_SHARD_INDEX=${index}")
    if(arg_COST)
      set_tests_properties(${name}.${number}of${shards} PROPERTIES COST ${arg_COST})
    endif()
  endforeach()
endfunction()
