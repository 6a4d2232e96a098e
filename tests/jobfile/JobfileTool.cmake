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

# A cut file: nonzero, with the offset where reading stopped.
file(READ ${WORK}/jobs.job bytes HEX)
string(SUBSTRING "${bytes}" 0 40 cut)
string(REGEX REPLACE "(..)" "\\\\x\\1" cut "${cut}")
execute_process(COMMAND printf "${cut}" OUTPUT_FILE ${WORK}/cut.job)
run(1 check ${WORK}/cut.job)
if(NOT ERR MATCHES "reading stopped at byte 17")
  message(FATAL_ERROR "check of a cut file: ${ERR}")
endif()

# Bad JSON: a message with its line, and no job file at all.
file(WRITE ${WORK}/bad.json "{\"jobs\": [\n  {\"name\": \"x\",\n   \"enabled\": yes}]}")
run(1 import ${WORK}/bad.json ${WORK}/bad.job)
if(NOT ERR MATCHES "line 3" OR EXISTS ${WORK}/bad.job OR EXISTS ${WORK}/bad.job.tmp)
  message(FATAL_ERROR "bad JSON: ${ERR}")
endif()
run(2 frobnicate)
