# CTest checks of mishapkit-expand. Invoked as
#   cmake -DEXPANDER=... -DSOURCE_DIR=... -DCHECK=NAME [-DWORK_DIR=...] -P tests/expander_check.cmake
# with NAME one of:
#   items    what it finds in tests/fixtures/expand_cases.rs and how it
#            reports the derive's error
#   samples  every end-to-end and compile-fail source of mishapkit/tests,
#            expanded, modelled and expanded with --cfg: no crash, no
#            internal error, and the generated code reads back as Rust tokens
#   model    --model on tests/fixtures/model_cases.rs, compared exactly with
#            model_cases.stdout and model_cases.stderr (MISHAPKIT_BLESS=1
#            writes the actual output there instead)
#   no_derive  a file where no type derives Error: said so, exit status 0
#   cfg      tests/fixtures/cfg_cases.rs under several --cfg sets (types,
#            variants, fields and messages kept or removed; no clash between
#            the configurations) and with none (the note on each error), a
#            malformed predicate and malformed SPECs
#   fmt      --fmt: formatted output with rustfmt; without it on PATH, and
#            with stand-ins that fail, print nothing, are killed or hang
#            (stopped after 10 s), the unformatted output and the reason,
#            said once per run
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

macro(reject what text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "unexpected ${what}: ${text}\n")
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
  elseif(mode STREQUAL "cfg")
    run_expander(--cfg unix ${file})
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
  # A model is one entry a line: a header, a kind and name, or an indented
  # `key: value`, `field`, `variant` or where clause, never the rest of a
  # message or of an argument written over several lines.
  if(problem STREQUAL "" AND mode STREQUAL "model")
    string(REPLACE ";" "\\;" model_text "${out}")
    string(REPLACE "\n" ";" model_lines "${model_text}")
    foreach(model_line IN LISTS model_lines)
      if(NOT model_line MATCHES "^(// input model for |no model: |struct |enum |$|  +(where |field |variant |[a-z_]+: ))")
        set(problem "a model line that is no entry: ${model_line}")
        break()
      endif()
    endforeach()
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
    check_run(${file} cfg FALSE)
  endforeach()
  foreach(file ${failing})
    check_run(${file} expand TRUE)
    check_run(${file} model TRUE)
    check_run(${file} cfg TRUE)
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

function(check_no_derive)
  set(failures "")
  foreach(options "" "--cfg;unix")
    run_expander(${options} tests/fixtures/no_derive.rs)
    if(NOT status EQUAL 0)
      string(APPEND failures "[${options}] exit status ${status}, expected 0\n")
    endif()
    if(NOT out STREQUAL "")
      string(APPEND failures "[${options}] printed code for no type\n")
    endif()
    if(NOT err STREQUAL "no type in tests/fixtures/no_derive.rs derives Error\n")
      string(APPEND failures "[${options}] stderr\n")
    endif()
  endforeach()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}--- stdout\n${out}--- stderr\n${err}")
  endif()
endfunction()

# The types found under one configuration, in source order.
function(expect_types label expected)
  string(REGEX MATCHALL "// #\\[derive\\(Error\\)\\] for [A-Za-z]+" headers "${out}")
  string(REPLACE "// #[derive(Error)] for " "" found "${headers}")
  if(NOT found STREQUAL expected)
    set(failures "${failures}${label}: types ${found}, expected ${expected}\n" PARENT_SCOPE)
  endif()
endfunction()

function(check_cfg)
  set(failures "")
  set(file tests/fixtures/cfg_cases.rs)
  set(note "note: this type is in or has code under #[cfg] or #[cfg_attr]")
  set(log "")

  # Unevaluated: every configuration at once, so the two conversions from
  # io::Error clash and the message given only by cfg_attr is missing; each
  # error says that --cfg may be what is needed.
  run_expander(${file})
  string(APPEND log "--- no --cfg\n${out}${err}")
  if(NOT status EQUAL 1)
    string(APPEND failures "no --cfg: exit status ${status}, expected 1\n")
  endif()
  expect_types("no --cfg"
    "LoadError;Message;Fields;Tuple;AfterConst;OnlyX;OnlyWithoutX;InModuleForY")
  expect("clash" "${file}:15:10: cannot derive From because another variant has the same source type\n      Read(#[from] io::Error),\n           ^^^^^^^^^^^^^^^^^\n${note}" "${err}")
  expect("missing message" "${file}:25:5: missing #[error(\"...\")] display attribute\n      #[cfg_attr(feature = \"x\", error(\"with x {0}\"))]\n      ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n${note}" "${err}")
  string(REGEX MATCHALL "\nnote: " notes "\n${err}")
  list(LENGTH notes note_count)
  if(NOT note_count EQUAL 2)
    string(APPEND failures "no --cfg: ${note_count} notes, expected one per error (2)\n")
  endif()

  # Each row: the --cfg options, the types found, then texts the output must
  # hold and (after NOT) texts it must not; `|` separates the entries.
  set(rows
    "--cfg|feature=\"x\"" "LoadError|Message|Fields|Tuple|AfterConst|OnlyX"
      "LoadError::ReadX(_0) => __formatter.write_str(\"read with x\")|\"with x {field__0}\"|let Self { kept, always_there } = self|let Self(_0, _1) = self|NOT|LoadError::Read(|never_there|unix without x"
    "--cfg|unix|--cfg|feature=\"y\"" "LoadError|Message|Fields|Tuple|AfterConst|OnlyWithoutX|DerivedOnUnix|InModuleForY"
      "LoadError::Read(_0) => __formatter.write_str(\"read without x\")|Message::Conditional(_0) => __formatter.write_str(\"unix without x\")|let Self { kept, windows_or_y, always_there } = self|let Self(_0) = self|\"derived on unix\"|NOT|ReadX|both_unix_and_x|never_there"
    "--cfg=unix|--cfg=feature=\"x\"" "LoadError|Message|Fields|Tuple|AfterConst|OnlyX|DerivedOnUnix"
      "let Self { kept, both_unix_and_x, always_there } = self|\"with x {field__0}\"|NOT|windows_or_y|unix without x|\"only without x\"")
  list(LENGTH rows row_fields)
  math(EXPR last "${row_fields} - 1")
  foreach(at RANGE 0 ${last} 3)
    math(EXPR types_at "${at} + 1")
    math(EXPR texts_at "${at} + 2")
    list(GET rows ${at} options)
    list(GET rows ${types_at} types)
    list(GET rows ${texts_at} texts)
    string(REPLACE "|" ";" options "${options}")
    string(REPLACE "|" ";" types "${types}")
    string(REPLACE "|" ";" texts "${texts}")
    run_expander(${options} ${file})
    string(APPEND log "--- ${options}\n${out}${err}")
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
      string(APPEND failures "${options}: exit status ${status}, stderr ${err}\n")
    endif()
    expect_types("${options}" "${types}")
    set(wanted TRUE)
    foreach(text ${texts})
      if(text STREQUAL "NOT")
        set(wanted FALSE)
      elseif(wanted)
        expect("${options}: output" "${text}" "${out}")
      else()
        reject("${options}: output" "${text}" "${out}")
      endif()
    endforeach()
  endforeach()

  # Only one configuration lacks the message: its error, without the note.
  run_expander(--cfg windows ${file})
  string(APPEND log "--- --cfg windows\n${out}${err}")
  if(NOT status EQUAL 1)
    string(APPEND failures "--cfg windows: exit status ${status}, expected 1\n")
  endif()
  expect("--cfg windows: error" "${file}:27:5: missing #[error(\"...\")] display attribute" "${err}")
  reject("--cfg windows: note" "note:" "${err}")

  # A malformed predicate is an error where it stands, once evaluated.
  run_expander(--cfg unix tests/fixtures/cfg_malformed.rs)
  string(APPEND log "--- malformed\n${out}${err}")
  if(NOT status EQUAL 1)
    string(APPEND failures "malformed: exit status ${status}, expected 1\n")
  endif()
  expect("malformed: message" "tests/fixtures/cfg_malformed.rs:8:31: the value of `feature = ...` must be a string, as in `feature = \"value\"`\n      #[cfg(all(unix, feature = 3))]\n                                ^\n" "${err}")
  reject("malformed: code" "never shown" "${out}")
  run_expander(tests/fixtures/cfg_malformed.rs)
  if(NOT status EQUAL 0)
    string(APPEND failures "malformed, no --cfg: exit status ${status}, expected 0\n")
  endif()

  # A malformed SPEC is a usage error.
  foreach(spec "feature=x" "=\"x\"" "a b" "\"x\"")
    run_expander(--cfg "${spec}" ${file})
    string(APPEND log "--- --cfg '${spec}'\n${err}")
    if(NOT status EQUAL 2)
      string(APPEND failures "--cfg '${spec}': exit status ${status}, expected 2\n")
    endif()
    expect("--cfg '${spec}': message" "mishapkit-expand: --cfg '${spec}': " "${err}")
  endforeach()
  run_expander(${file} --cfg)
  if(NOT status EQUAL 2)
    string(APPEND failures "--cfg without SPEC: exit status ${status}, expected 2\n")
  endif()

  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}${log}")
  endif()
endfunction()

# Runs the expander with PATH set to `path` only; sets status, out and err.
macro(run_expander_with_path path)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PATH=${path} ${EXPANDER} ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
endmacro()

function(check_fmt)
  set(failures "")
  set(file samples/errors.rs)
  run_expander(${file})
  set(plain "${out}")
  # The plain form keeps a long `write!` on one line; rustfmt breaks it.
  reject("plain: broken call" "::core::write!(\n" "${plain}")

  # rustfmt missing: the plain output, said once.
  set(empty_bin ${WORK_DIR}/no_rustfmt_bin)
  file(MAKE_DIRECTORY ${empty_bin})
  run_expander_with_path(${empty_bin} --fmt ${file})
  if(NOT status EQUAL 0 OR NOT out STREQUAL plain)
    string(APPEND failures "rustfmt missing: exit status ${status}, or output not the plain one\n")
  endif()
  if(NOT err STREQUAL "mishapkit-expand: --fmt: rustfmt is not installed (not found on PATH); printing the code unformatted\n")
    string(APPEND failures "rustfmt missing: stderr ${err}\n")
  endif()

  # Stand-ins for a rustfmt that does not do its job. Each row: a name, the
  # stand-in's script and the reason the expander gives after "rustfmt
  # failed, printing the code unformatted:". In every case the output is the
  # plain one, nothing the stand-in wrote, and the reason is said once,
  # however many types the file has. The first stand-in also shows the
  # arguments it was given; the hanging one sleeps in a child of its shell,
  # which the time limit must stop too.
  set(stand_ins
    failing "echo \"rustfmt stand-in fails, arguments: $*\" >&2\nexit 1"
      "rustfmt exited with status 1:\nrustfmt stand-in fails, arguments: --edition 2021 --emit stdout"
    failing_with_output "cat >/dev/null\necho 'struct Garbage {}'\nexit 3"
      "rustfmt exited with status 3"
    empty_output "cat >/dev/null\nexit 0"
      "rustfmt exited with status 0 but printed nothing"
    killed "kill -9 $$"
      "rustfmt was killed by signal 9"
    hanging "sleep 60 &\necho $! >\"$(dirname \"$0\")/child.pid\"\nwait\necho 'struct Late {}'"
      "rustfmt did not finish within 10 s and was stopped")
  string(REGEX MATCHALL "// #\\[derive\\(Error\\)\\] for " types "${plain}")
  list(LENGTH types type_count)
  if(type_count LESS 2)
    string(APPEND failures "${file} has ${type_count} types; the checks below need several\n")
  endif()
  list(LENGTH stand_ins fields)
  math(EXPR last "${fields} - 1")
  foreach(at RANGE 0 ${last} 3)
    math(EXPR script_at "${at} + 1")
    math(EXPR reason_at "${at} + 2")
    list(GET stand_ins ${at} name)
    list(GET stand_ins ${script_at} script)
    list(GET stand_ins ${reason_at} reason)
    set(bin ${WORK_DIR}/rustfmt_${name}_bin)
    file(MAKE_DIRECTORY ${bin})
    file(WRITE ${bin}/rustfmt "#!/bin/sh\n${script}\n")
    file(CHMOD ${bin}/rustfmt PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    # PATH keeps the system folders for the stand-ins' own commands.
    string(TIMESTAMP started "%s")
    run_expander_with_path("${bin}:/usr/bin:/bin" --fmt ${file})
    string(TIMESTAMP ended "%s")
    math(EXPR seconds "${ended} - ${started}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL plain)
      string(APPEND failures "rustfmt ${name}: exit status ${status}, or output not the plain one\n")
    endif()
    set(expected "mishapkit-expand: --fmt: rustfmt failed, printing the code unformatted:\n${reason}\n")
    if(NOT err STREQUAL expected)
      string(APPEND failures "rustfmt ${name}: stderr\n${err}expected\n${expected}")
    endif()
    # One time limit for the run, not one for each of its types.
    if(seconds GREATER 18)
      string(APPEND failures "rustfmt ${name}: the run took ${seconds} s\n")
    endif()
  endforeach()
  # What the hanging stand-in started was stopped with it (a process that
  # is gone, or a zombie not yet reaped).
  file(READ ${WORK_DIR}/rustfmt_hanging_bin/child.pid child)
  string(STRIP "${child}" child)
  execute_process(COMMAND ps -o stat= -p ${child} OUTPUT_VARIABLE child_state)
  if(child_state MATCHES "^ *[^Z ]")
    string(APPEND failures "rustfmt hanging: its child ${child} still runs (${child_state})\n")
  endif()

  run_expander(--fmt --model ${file})
  if(NOT status EQUAL 2)
    string(APPEND failures "--fmt --model: exit status ${status}, expected 2\n")
  endif()

  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}--- stdout\n${out}--- stderr\n${err}")
  endif()

  find_program(RUSTFMT rustfmt)
  if(NOT RUSTFMT)
    message(STATUS "rustfmt is not on PATH: the formatted output is not checked")
    return()
  endif()
  run_expander(--fmt ${file})
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    string(APPEND failures "formatted: exit status ${status}, stderr ${err}\n")
  endif()
  expect("formatted: broken call" "        ::core::write!(\n            __formatter,\n            \"line {line}: expected `key = value`, found {text:?}\",\n" "${out}")
  expect("formatted: header" "// #[derive(Error)] for SyntaxError (samples/errors.rs:21)\n" "${out}")
  if(out STREQUAL plain)
    string(APPEND failures "formatted: the output is the plain one\n")
  endif()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}--- stdout\n${out}--- stderr\n${err}")
  endif()
endfunction()

if(CHECK STREQUAL "items")
  check_items()
elseif(CHECK STREQUAL "samples")
  check_samples()
elseif(CHECK STREQUAL "model")
  check_model()
elseif(CHECK STREQUAL "no_derive")
  check_no_derive()
elseif(CHECK STREQUAL "cfg")
  check_cfg()
elseif(CHECK STREQUAL "fmt")
  check_fmt()
else()
  message(FATAL_ERROR "unknown check ${CHECK}")
endif()
