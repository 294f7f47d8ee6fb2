# CTest checks of mishapkit-expand. Invoked as
#   cmake -DEXPANDER=... -DSOURCE_DIR=... -DCHECK=NAME [-DWORK_DIR=...] -P tests/expander_check.cmake
# with NAME one of:
#   items    what it finds in tests/fixtures/expand_cases.rs and how it
#            reports the derive's error
#   samples  every end-to-end and compile-fail source of mishapkit/tests,
#            expanded and modelled: no crash, no internal error, and the
#            generated code reads back as Rust tokens
#   model    --model on tests/fixtures/model_cases.rs, compared exactly with
#            model_cases.stdout and model_cases.stderr (MISHAPKIT_BLESS=1
#            writes the actual output there instead)
if(NOT DEFINED CHECK)
  set(CHECK items)
endif()
if(NOT DEFINED WORK_DIR)
  set(WORK_DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()

set(failures "")
macro(expect what text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing ${what}: ${text}\n")
  endif()
endmacro()

# Runs the expander from the source root; sets status, out and err.
macro(run_expander)
  execute_process(
    COMMAND ${EXPANDER} ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
endmacro()

function(check_items)
  set(failures "")
  run_expander(tests/fixtures/expand_cases.rs)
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
endfunction()

# Status 1 is a compile error the derive reports, which the compile-fail
# sources exist to provoke; the end-to-end sources must expand without one.
# Anything else is a crash (a signal shows as text), an internal error (3)
# or a usage error.
function(check_run file mode allow_errors)
  if(mode STREQUAL "expand")
    run_expander(${file})
  else()
    run_expander(--model ${file})
  endif()
  set(problem "")
  if(status STREQUAL "1" AND NOT allow_errors)
    set(problem "reports a compile error")
  elseif(NOT status STREQUAL "0" AND NOT status STREQUAL "1")
    set(problem "exit status ${status}")
  elseif(err MATCHES "internal error")
    set(problem "internal error")
  endif()
  file(READ ${SOURCE_DIR}/${file} source)
  if(problem STREQUAL "" AND source MATCHES "derive\\([^)]*Error"
     AND NOT out MATCHES "// (#\\[derive\\(Error\\)\\]|input model) for ")
    set(problem "found no item that derives Error")
  endif()
  # The printed code must read back as Rust: the expander itself lexes it
  # (generated code derives nothing, so a lexing error is all it can report).
  if(problem STREQUAL "" AND mode STREQUAL "expand")
    string(MAKE_C_IDENTIFIER "${file}" name)
    set(printed ${WORK_DIR}/expanded_${name}.rs)
    file(WRITE ${printed} "${out}")
    execute_process(
      COMMAND ${EXPANDER} ${printed}
      RESULT_VARIABLE reread_status
      OUTPUT_VARIABLE reread_out
      ERROR_VARIABLE reread_err)
    if(NOT reread_status STREQUAL "0")
      set(problem "output does not lex (${printed}): ${reread_err}")
    endif()
  endif()
  if(NOT problem STREQUAL "")
    set(failures "${failures}${mode} ${file}: ${problem}\n--- stderr\n${err}\n" PARENT_SCOPE)
  endif()
endfunction()

function(check_samples)
  set(failures "")
  file(GLOB passing RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/mishapkit/tests/*.rs)
  file(GLOB failing RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/mishapkit/tests/ui*/*.rs)
  list(LENGTH passing passing_count)
  list(LENGTH failing failing_count)
  if(passing_count EQUAL 0 OR failing_count EQUAL 0)
    message(FATAL_ERROR "no samples under ${SOURCE_DIR}/mishapkit/tests")
  endif()
  foreach(file ${passing})
    check_run(${file} expand FALSE)
    check_run(${file} model FALSE)
  endforeach()
  foreach(file ${failing})
    check_run(${file} expand TRUE)
    check_run(${file} model TRUE)
  endforeach()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
  endif()
  message(STATUS "${passing_count} end-to-end and ${failing_count} compile-fail sources")
endfunction()

function(check_model)
  set(failures "")
  set(golden ${SOURCE_DIR}/tests/fixtures/model_cases)
  run_expander(--model tests/fixtures/model_cases.rs)
  if(NOT "$ENV{MISHAPKIT_BLESS}" STREQUAL "" AND NOT "$ENV{MISHAPKIT_BLESS}" STREQUAL "0")
    file(WRITE ${golden}.stdout "${out}")
    file(WRITE ${golden}.stderr "${err}")
    message(STATUS "wrote ${golden}.stdout and ${golden}.stderr")
    return()
  endif()
  if(NOT status EQUAL 1)
    string(APPEND failures "exit status ${status}, expected 1 (Broken is an error)\n")
  endif()
  foreach(stream stdout stderr)
    if(stream STREQUAL "stdout")
      set(actual "${out}")
    else()
      set(actual "${err}")
    endif()
    file(READ ${golden}.${stream} expected)
    if(NOT actual STREQUAL expected)
      set(actual_file ${WORK_DIR}/model_cases.${stream})
      file(WRITE ${actual_file} "${actual}")
      string(APPEND failures "${stream} differs from ${golden}.${stream}\n")
      string(APPEND failures "actual output: ${actual_file}\n")
      # Straight to the test's output: a fatal message would re-indent it.
      find_program(DIFF diff)
      if(DIFF)
        execute_process(COMMAND ${DIFF} -u ${golden}.${stream} ${actual_file})
      endif()
    endif()
  endforeach()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}(MISHAPKIT_BLESS=1 accepts the actual output)")
  endif()
endfunction()

if(CHECK STREQUAL "items")
  check_items()
elseif(CHECK STREQUAL "samples")
  check_samples()
elseif(CHECK STREQUAL "model")
  check_model()
else()
  message(FATAL_ERROR "unknown check ${CHECK}")
endif()
