# Fails unless the program (EXE) imports only DLLs of Windows itself: none of the
# compiler's run-time DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, all
# named lib*.dll), which a Windows machine does not have. OBJDUMP reads the imports.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "${EXE} shows no imports")
endif()
foreach(name ${names})
  string(REPLACE "DLL Name: " "" dll "${name}")
  message(STATUS "imports ${dll}")
  if(dll MATCHES "^lib" OR NOT dll MATCHES "^(KERNEL32|USER32|msvcrt|ADVAPI32|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a DLL of Windows itself")
  endif()
endforeach()
