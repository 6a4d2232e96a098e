# The jobfile tool's commands end to end: cmake -DTOOL=... -DWORK=... -P JobfileTool.cmake
function(run expected_rc)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "jobfile ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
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
