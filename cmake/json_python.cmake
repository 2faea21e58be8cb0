# PELLITON_JSON_PYTHON: a Python 3.11 interpreter that has jsonschema (Debian's
# python3-jsonschema lives in the system interpreter, which may not be the first python3 on PATH).
# Without one, the first found is used and the schema checks fail, naming the missing module.
if(NOT PELLITON_JSON_PYTHON)
  find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
  set(_found "")
  foreach(_python ${Python3_EXECUTABLE} /usr/bin/python3)
    execute_process(COMMAND ${_python} -c "import jsonschema, tomllib"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(_found ${_python})
      break()
    endif()
  endforeach()
  if(NOT _found)
    message(WARNING "No Python 3.11 with jsonschema (apt-get install python3-jsonschema): "
      "the JSON schema checks will fail")
    set(_found ${Python3_EXECUTABLE})
  endif()
  set(PELLITON_JSON_PYTHON ${_found} CACHE INTERNAL "Python with jsonschema")
endif()
