# Fails when a file of the engine includes a header of a layer above its own, a Qt header, or a
# header of the window code. Each folder lists the project folders its files may include.
#   cmake -DSRC=<src dir> -P check_layers.cmake
cmake_policy(SET CMP0057 NEW)
# protocol holds what the client and the service share; it includes nothing of the project.
set(_allowed_protocol protocol)
set(_allowed_platform protocol platform)
set(_allowed_core protocol platform core)
set(_allowed_netinfo protocol platform core netinfo)
set(_allowed_diagnose protocol platform core netinfo diagnose)
set(_allowed_speed protocol platform core netinfo speed)
# The engine's top: the facade and the worker thread that runs commands on it hold one object
# of each subsystem.
set(_allowed_worker protocol platform core netinfo diagnose speed worker)

# Every folder of src/ that is a layer; ui and app sit above the engine.
set(_layers protocol platform core worker netinfo diagnose speed ui app)

set(_bad "")
foreach(layer platform core worker netinfo diagnose speed protocol)
  file(GLOB_RECURSE _files ${SRC}/${layer}/*.h ${SRC}/${layer}/*.cpp)
  foreach(f ${_files})
    set(_allowed ${_allowed_${layer}})
    file(STRINGS ${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${_lines})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt)")
        list(APPEND _bad "${f}: Qt header: ${line}")
        continue()
      endif()
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
        continue()
      endif()
      set(_folder ${CMAKE_MATCH_1})
      # Only the project's own folders are layers; anything else is a library's path.
      if(NOT _folder IN_LIST _layers)
        continue()
      endif()
      if(NOT _folder IN_LIST _allowed)
        list(APPEND _bad "${f}: ${layer} may not include ${_folder}/: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_bad)
  list(LENGTH _bad _count)
  foreach(line ${_bad})
    message(NOTICE "${line}")
  endforeach()
  message(FATAL_ERROR "${_count} layer violations")
endif()
