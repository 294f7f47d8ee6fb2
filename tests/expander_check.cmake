# Runs mishapkit-expand on tests/fixtures/expand_cases.rs and checks what it
# finds and how it reports the derive's error. Invoked by CTest:
#   cmake -DEXPANDER=... -DSOURCE_DIR=... -P tests/expander_check.cmake
execute_process(
  COMMAND ${EXPANDER} tests/fixtures/expand_cases.rs
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

set(failures "")
macro(expect what text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing ${what}: ${text}\n")
  endif()
endmacro()

if(NOT status EQUAL 1)
  string(APPEND failures "exit status ${status}, expected 1 (the union is an error)\n")
endif()

# Every deriving item, in source order, and nothing else.
string(REGEX MATCHALL "// #\\[derive\\(Error\\)\\] for [A-Za-z]+" headers "${out}")
set(expected_headers
  "// #[derive(Error)] for Qualified"
  "// #[derive(Error)] for InsideFn"
  "// #[derive(Error)] for Generic"
  "// #[derive(Error)] for Rejected")
if(NOT headers STREQUAL expected_headers)
  string(APPEND failures "items found: ${headers}\n")
endif()

# The item's other attributes reach the derive: the message is read.
expect("message" "\"qualified\"" "${out}")
expect("generic impl" "for Generic<T, N>" "${out}")

# The error: file:line:col: message, the line, a caret under the whole union.
expect("location" "tests/fixtures/expand_cases.rs:27:1: union as errors are not supported" "${err}")
expect("source line" "  union Rejected {" "${err}")
expect("caret" "  ^^^^^^^^^^^^^^^^" "${err}")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}--- stdout\n${out}--- stderr\n${err}")
endif()
