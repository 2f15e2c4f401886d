# One library target per source folder. The folder's .cpp files are globbed, so a
# new unit needs no CMake edit; a folder without sources yet is an INTERFACE target
# that still carries its dependencies.
#
#   vantrel_folder_library(<folder relative to source/> DEPS <targets...>
#                          [SHARED OUTPUT_NAME <name>])
# creates target vantrel_<folder with / replaced by _>, e.g. vantrel_platform_rtl.
# A SHARED folder is a library loaded at run time: only what it marks visible is
# exported.
function(vantrel_folder_library folder)
  cmake_parse_arguments(ARG "SHARED" "OUTPUT_NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "/" "_" name "vantrel_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp")
  if(sources AND ARG_SHARED)
    add_library(${name} SHARED ${sources})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_OUTPUT_NAME)
      set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
    endif()
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    # Every symbol resolved at link time, except in sanitizer builds: there the
    # sanitizer runtimes live in the program that loads the library.
    if(NOT VANTREL_SANITIZE)
      target_link_options(${name} PRIVATE "-Wl,--no-undefined")
    endif()
  elseif(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Registers the cases of a test program as CTest tests of their own (found when the tests
# run), in working_directory, each bound by the tests' timeout. Further arguments go to the
# discovery (e.g. TEST_FILTER). The tests find the shared test files and the sources where
# the build was configured (see tests/support), or where VANTREL_TESTDATA and VANTREL_SOURCE
# point.
function(vantrel_discover_tests target working_directory)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${ARGN}
    WORKING_DIRECTORY "${working_directory}"
    PROPERTIES TIMEOUT ${VANTREL_TEST_TIMEOUT})
endfunction()

# One test program per tests/ folder: tests/<folder>/*_test.cpp -> test_<folder>,
# linked against the library of the same folder under source/ plus test support.
# Each test case is a CTest test of its own, run in a process of its own, except the
# cases of the suites named after ONE_PROCESS (e.g. "Kinds/TypeTest", for suites of
# hundreds of small generated cases): each such suite is one CTest test, all its cases
# in one process of the program.
function(vantrel_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS;ONE_PROCESS" ${ARGN})
  string(REPLACE "/" "_" lib "vantrel_${folder}")
  string(REPLACE "/" "_" name "test_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  # A folder may bring its own main() in test_main.cpp (e.g. to run the engine start-up once).
  set(main "${PROJECT_SOURCE_DIR}/tests/${folder}/test_main.cpp")
  if(EXISTS "${main}")
    add_executable(${name} ${sources} "${main}")
    target_link_libraries(${name} PRIVATE GTest::gtest)
  else()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${lib} vantrel_test_support ${ARG_DEPS} GTest::gmock)
  target_compile_options(${name} PRIVATE ${VANTREL_TEST_OPTIMIZE})
  if(TARGET vantrel_tests)
    add_dependencies(vantrel_tests ${name})
  endif()
  if(TARGET vantrel_sanitizer_support)
    target_link_libraries(${name} PRIVATE vantrel_sanitizer_support)
  endif()
  set(one_process "")
  foreach(suite IN LISTS ARG_ONE_PROCESS)
    add_test(NAME "${suite}.*" COMMAND ${name} "--gtest_filter=${suite}.*"
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties("${suite}.*" PROPERTIES TIMEOUT ${VANTREL_TEST_TIMEOUT})
    list(APPEND one_process "${suite}.*")
  endforeach()
  set(discovery "")
  if(one_process)
    list(JOIN one_process ":" one_process)
    set(discovery TEST_FILTER "-${one_process}")
  endif()
  vantrel_discover_tests(${name} "${CMAKE_CURRENT_BINARY_DIR}" ${discovery})
endfunction()

# The audio library is loaded by name from the folder of the running program:
# copy it next to a program that plays sound (once per output folder).
function(vantrel_place_audio_library target)
  get_target_property(dir ${target} BINARY_DIR)
  string(MAKE_C_IDENTIFIER "vantrel_audio_library_${dir}" copy_target)
  if(NOT TARGET ${copy_target})
    add_custom_command(OUTPUT "${dir}/libvantrel_fmod.so"
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vantrel_platform_audio> "${dir}/libvantrel_fmod.so"
      DEPENDS vantrel_platform_audio VERBATIM)
    add_custom_target(${copy_target} DEPENDS "${dir}/libvantrel_fmod.so")
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()

# The demo's character and its two animations ("c.dae", "c-idle.dae", "c-run.dae"), made
# by the project's own generator into <dir>: target vantrel_demo_assets, and the folder in
# VANTREL_DEMO_ASSETS. The demo's build places them beside the program; a build without
# the demo makes them for the importer's tests alone.
function(vantrel_demo_character dir)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(VANTREL_DEMO_ASSETS "${dir}" CACHE INTERNAL "The demo's generated assets")
  set(files "${dir}/c.dae" "${dir}/c-idle.dae" "${dir}/c-run.dae")
  add_custom_command(
    OUTPUT ${files}
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/make_character.py" "${dir}"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_character.py"
    COMMENT "Generating the demo's character"
    VERBATIM)
  add_custom_target(vantrel_demo_assets DEPENDS ${files})
endfunction()
