# Build rules shared by every folder.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A field list runs in the source file of every class that inherits it:
  # one written in another class's source file must be in its header (an
  # optimised build finds no copy of it to link).
  add_compile_options(-Werror=undefined-func-template)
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
  set_property(GLOBAL APPEND PROPERTY PONTAR_MESSAGE_LIBS ${name})
endfunction()

function(pontar_link_messages target)
  get_property(libs GLOBAL PROPERTY PONTAR_MESSAGE_LIBS)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()

# One GoogleTest binary per folder, registered with CTest.
function(pontar_test_binary name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  pontar_link_messages(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "TZ=CST-8")
endfunction()
