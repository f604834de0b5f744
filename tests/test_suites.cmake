# Read by CTest before a run (a TEST_INCLUDE_FILES script that
# parlevox_test_program writes): adds each GoogleTest suite of one test program
# as a CTest test of its own. The list is made again when the program, this
# script or the caller's settings are newer than it. Set by the caller
# (settings, the file that sets them): program, suite_list, reports, label,
# first_suites, timeout, test_pki.

if(NOT EXISTS "${program}")
  # A test that fails and names what is missing, rather than none at all.
  get_filename_component(program_name "${program}" NAME)
  add_test("${program_name}_NOT_BUILT" "${program}")
  return()
endif()

if(NOT EXISTS "${suite_list}" OR "${program}" IS_NEWER_THAN "${suite_list}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${suite_list}" OR "${settings}" IS_NEWER_THAN "${suite_list}")
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}):\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite's line ends with its name and a dot (a parameterised one may add
    # a comment); a case's line is indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(REPLACE "/" "." report "${suite}")
      list(FIND first_suites "${suite}" first)
      set(cost 0)
      if(first GREATER_EQUAL 0)
        math(EXPR cost "1000 - ${first}")
      endif()
      string(APPEND script
             "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==]"
             " [==[--gtest_output=xml:${reports}/${report}.xml]==])\n"
             "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${label}]==] TIMEOUT ${timeout}"
             " COST ${cost} FIXTURES_REQUIRED test_pki ENVIRONMENT [==[PARLEVOX_TEST_PKI=${test_pki}]==])\n")
    endif()
  endforeach()
  file(WRITE "${suite_list}" "${script}")
endif()
include("${suite_list}")
