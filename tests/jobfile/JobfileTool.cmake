# The jobfile tool's commands end to end, run in WORK: cmake -DTOOL=... -DWORK=... -P JobfileTool.cmake
function(run expected_rc)
  execute_process(COMMAND ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "jobfile ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Help is asked for: standard output, exit 0, every exit code explained.
run(0 --help)
foreach(code 0 1 2 3)
  if(NOT OUT MATCHES "\n  ${code}  [a-z]" OR NOT ERR STREQUAL "")
    message(FATAL_ERROR "jobfile --help does not explain exit ${code}:\n${OUT}${ERR}")
  endif()
endforeach()
file(WRITE ${WORK}/jobs.json [[{"jobs": [
  {"id": 5, "name": "Say hi", "enabled": true,
   "conditions": [{"pluginId": 7, "functionIndex": 1, "data": "05000000", "description": "Every 5 s"}],
   "actions": [{"pluginId": 8, "functionIndex": 2, "description": "Show a message"}]},
  {"name": "hidden", "hidden": true}
]}
]])

run(0 import ${WORK}/jobs.json ${WORK}/jobs.job)
run(0 export ${WORK}/jobs.job)
file(WRITE ${WORK}/again.json "${OUT}")
run(0 import ${WORK}/again.json ${WORK}/again.job)
file(SHA256 ${WORK}/jobs.job first)
file(SHA256 ${WORK}/again.job second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "export then import changed the job file")
endif()

run(0 check ${WORK}/jobs.job)
run(0 list ${WORK}/jobs.job)
if(NOT OUT MATCHES "2 jobs" OR NOT OUT MATCHES "\"Say hi\"")
  message(FATAL_ERROR "listing lacks the jobs:\n${OUT}")
endif()

# A cut file: nonzero, with the offset and the field where reading stopped.
file(READ ${WORK}/jobs.job bytes HEX)
function(write_cut name hex_digits)
  string(SUBSTRING "${bytes}" 0 ${hex_digits} cut)
  string(REGEX REPLACE "(..)" "\\\\x\\1" cut "${cut}")
  execute_process(COMMAND printf "${cut}" OUTPUT_FILE ${WORK}/${name})
endfunction()
write_cut(cut.job 40)
run(1 check ${WORK}/cut.job)
if(NOT ERR MATCHES "reading stopped at byte 13, in job 1, name: ")
  message(FATAL_ERROR "check of a cut file: ${ERR}")
endif()

# Salvage: a file damaged in its second job gives the jobs read, and they import as a clean file.
string(LENGTH "${bytes}" digits)
math(EXPR digits "${digits} - 10")
write_cut(damaged.job ${digits})
run(1 list ${WORK}/damaged.job)
if(NOT OUT MATCHES "\"Say hi\"" OR NOT OUT MATCHES "\"hidden\"" OR NOT ERR MATCHES "in job 2, condition count")
  message(FATAL_ERROR "list of a damaged file:\n${OUT}${ERR}")
endif()
run(1 export ${WORK}/damaged.job)
file(WRITE ${WORK}/salvage.json "${OUT}")
run(0 import ${WORK}/salvage.json ${WORK}/salvage.job)
run(0 check ${WORK}/salvage.job)
if(NOT OUT MATCHES "2 jobs")
  message(FATAL_ERROR "the salvage lost jobs: ${OUT}")
endif()
# Salvage: a name length flipped in the first of three jobs. The two after it come back, the
# skipped bytes are named, and import makes a clean file of them.
file(WRITE ${WORK}/three.json [[{"jobs": [{"id": 1, "name": "one"}, {"id": 2, "name": "two"},
  {"id": 3, "name": "three", "actions": [{"pluginId": 8, "data": "0100000000000000000000", "description": "x"}]}]}
]])
run(0 import ${WORK}/three.json ${WORK}/three.job)
file(READ ${WORK}/three.job bytes HEX)
string(SUBSTRING "${bytes}" 0 26 head) # job count, version, id, enabled
string(SUBSTRING "${bytes}" 28 -1 tail) # after the name length's first byte
set(bytes "${head}ff${tail}")
write_cut(flipped.job 1000)
foreach(command export list check)
  run(1 ${command} ${WORK}/flipped.job)
  if(NOT ERR MATCHES "bytes 4 to 46 skipped, no job record there \\(at byte 13, in job 1, name: the text length 255")
    message(FATAL_ERROR "${command} of a damaged file: ${ERR}")
  endif()
endforeach()
run(1 export ${WORK}/flipped.job)
file(WRITE ${WORK}/flipped.json "${OUT}")
run(0 import ${WORK}/flipped.json ${WORK}/salvaged.job)
run(0 list ${WORK}/salvaged.job)
if(NOT OUT MATCHES "^2 jobs\n.*id 2 .*\"two\"\n.*id 3 .*\"three\"\n    action")
  message(FATAL_ERROR "the salvage is not the two intact jobs:\n${OUT}")
endif()

# Edits by id: each replaces the file; a missing id, a damaged file, a read-only file and a file
# that another program holds are refused and leave the file as it was.
run(0 disable ${WORK}/three.job 1)
run(0 enable ${WORK}/three.job 2)
run(0 rename ${WORK}/three.job 3 "third job")
run(0 remove ${WORK}/three.job 1)
run(0 set ${WORK}/three.job 2 one-time on)
run(0 set ${WORK}/three.job 3 remove-after-signal on)
run(0 set ${WORK}/three.job 3 one-time on)
run(0 set ${WORK}/three.job 3 one-time off)
run(0 list ${WORK}/three.job)
if(NOT OUT MATCHES "^2 jobs\n.*id 2 +enabled +one-time last .*\"two\"\n.*id 3 +disabled +remove last .*\"third job\"\n    action")
  message(FATAL_ERROR "the edits did not land:\n${OUT}")
endif()
file(GLOB left ${WORK}/three.job.*)
if(left)
  message(FATAL_ERROR "an edit left files beside the job file: ${left}")
endif()
file(SHA256 ${WORK}/three.job edited)
function(refused expected_rc says)
  run(${expected_rc} ${ARGN})
  list(GET ARGN 1 job)
  file(SHA256 ${job} now)
  if(NOT ERR MATCHES "${says}" OR (job STREQUAL "${WORK}/three.job" AND NOT now STREQUAL edited))
    message(FATAL_ERROR "jobfile ${ARGN}: ${ERR}")
  endif()
endfunction()
refused(1 "no job has the id 1\n" enable ${WORK}/three.job 1)
refused(2 "the id must be a whole number" enable ${WORK}/three.job 2x)
refused(2 "usage" rename ${WORK}/three.job 2)
refused(1 "damaged at byte 13" enable ${WORK}/flipped.job 2)
refused(1 "no job has the id 1\n" set ${WORK}/three.job 1 one-time on)
refused(1 "damaged at byte 13" set ${WORK}/flipped.job 2 remove-after-signal off)
refused(2 "the setting is one-time or remove-after-signal, not \"hidden\"" set ${WORK}/three.job 2 hidden on)
refused(2 "a setting is on or off, not \"1\"" set ${WORK}/three.job 2 one-time 1)
refused(2 "the id must be a whole number" set ${WORK}/three.job x one-time on)
foreach(edit "disable;2" "set;2;one-time;off")
  list(POP_FRONT edit command)
  execute_process(COMMAND flock ${WORK}/three.job ${TOOL} ${command} ${WORK}/three.job ${edit} RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  file(SHA256 ${WORK}/three.job now)
  if(NOT rc EQUAL 3 OR NOT err MATCHES "in use by another program" OR NOT now STREQUAL edited)
    message(FATAL_ERROR "jobfile ${command} of a held file: exit ${rc}, ${err}")
  endif()
endforeach()
file(CHMOD ${WORK}/three.job PERMISSIONS OWNER_READ)
refused(1 "read-only" remove ${WORK}/three.job 2)
refused(1 "read-only" set ${WORK}/three.job 2 one-time off)
file(CHMOD ${WORK}/three.job PERMISSIONS OWNER_READ OWNER_WRITE)

run(1 export ${WORK}/missing.job)
if(NOT OUT STREQUAL "")
  message(FATAL_ERROR "export of a missing file printed: ${OUT}")
endif()

# Bad JSON: a message with its line, and no job file at all.
file(WRITE ${WORK}/bad.json "{\"jobs\": [\n  {\"name\": \"x\",\n   \"enabled\": yes}]}")
run(1 import ${WORK}/bad.json ${WORK}/bad.job)
file(GLOB made ${WORK}/bad.job*)
if(NOT ERR MATCHES "line 3" OR made)
  message(FATAL_ERROR "bad JSON: ${ERR} ${made}")
endif()

# A link placed at the old temporary name is not written through.
file(WRITE ${WORK}/victim "precious")
file(CREATE_LINK ${WORK}/victim ${WORK}/linked.job.tmp SYMBOLIC)
run(0 import ${WORK}/jobs.json ${WORK}/linked.job)
file(READ ${WORK}/victim victim)
file(SHA256 ${WORK}/linked.job linked)
if(NOT victim STREQUAL "precious" OR NOT linked STREQUAL first)
  message(FATAL_ERROR "import wrote through a link at its temporary name")
endif()

# A read-only job file is not replaced.
file(COPY_FILE ${WORK}/cut.job ${WORK}/readonly.job)
file(CHMOD ${WORK}/readonly.job PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
run(1 import ${WORK}/jobs.json ${WORK}/readonly.job)
file(SHA256 ${WORK}/readonly.job kept)
file(SHA256 ${WORK}/cut.job cut)
if(NOT ERR MATCHES "read-only" OR NOT kept STREQUAL cut)
  message(FATAL_ERROR "import replaced a read-only file: ${ERR}")
endif()
run(2 frobnicate)
if(NOT ERR MATCHES "^usage: " OR NOT OUT STREQUAL "")
  message(FATAL_ERROR "a command line that means nothing: ${OUT}${ERR}")
endif()

# Every message names the file as it was given, here relative to WORK, and never its full path.
set(named
    "0|three.job: job 2 disabled\n|disable|three.job|2"
    "1|three.job: no job has the id 99\n|enable|three.job|99"
    "1|missing.job: cannot open the file: |export|missing.job"
    "1|flipped.job: damaged: bytes 4 to 46 skipped|check|flipped.job"
    "1|bad.json: line 3: |import|bad.json|bad.job")
foreach(case IN LISTS named)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case rc says)
  run(${rc} ${case})
  if(NOT "${OUT}${ERR}" MATCHES "^${says}" OR "${OUT}${ERR}" MATCHES "${WORK}")
    message(FATAL_ERROR "jobfile ${case} names its file otherwise:\n${OUT}${ERR}")
  endif()
endforeach()
