# Modules built by clang in MSVC mode, so that calls between them and the
# mingw-built library are checked against MSVC's C++ ABI by an independent
# compiler. No C runtime: such code uses kernel32 calls (declared in
# cmake/msvc_abi/winmin.h) and gets memset/memcpy/operator delete from
# cmake/msvc_abi/msvc_rt.cpp; static constructors do not run.
#
# Usage (any CMakeLists.txt of the Windows build, after
#   include(${CMAKE_SOURCE_DIR}/cmake/msvc_abi.cmake)):
#   qorin_add_msvc_module(NAME qorinclient TYPE DLL SOURCES stand_in.cpp
#                         IMPORTS kernel32 user32 [ENTRY DllMain] [DEF exports.def]
#                         [INCLUDES dirs...] [DEPENDS files...])
# makes <build>/bin/qorinclient.dll and a target msvc_qorinclient (built by
# default). IMPORTS names import lists cmake/msvc_abi/<name>.def (functions
# with their @N suffix: add the ones you call). ENTRY defaults to DllMain
# (BOOL __stdcall (HINSTANCE, DWORD, void*)) for a DLL and ProgramMain
# (void __cdecl ()) for an EXE, which ends with ExitProcess.
# NAME must not be the name of another target (CMake then takes the output
# for that target's file: build a stand-in program under its own name and copy
# it where a test needs the real name). The contract headers (root
# src/public) are on the path, no module's private headers; only headers that
# need no C++ library (<stdint.h>, <stddef.h> are fine) can be used.
include_guard(GLOBAL)

find_program(QORIN_MSVC_CLANG NAMES clang++ clang++-14 REQUIRED)
find_program(QORIN_MSVC_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(QORIN_MSVC_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
# A cache entry: include_guard skips this file in later directories.
set(QORIN_MSVC_DIR ${CMAKE_CURRENT_LIST_DIR}/msvc_abi CACHE INTERNAL "")

function(qorin_add_msvc_module)
  cmake_parse_arguments(M "" "NAME;TYPE;ENTRY;DEF" "SOURCES;IMPORTS;INCLUDES;DEPENDS" ${ARGN})
  if(M_TYPE STREQUAL "DLL")
    set(suffix .dll)
    if(NOT M_ENTRY)
      set(M_ENTRY DllMain)
    endif()
    set(kind /dll)
  elseif(M_TYPE STREQUAL "EXE")
    set(suffix .exe)
    if(NOT M_ENTRY)
      set(M_ENTRY ProgramMain)
    endif()
    set(kind "")
  else()
    message(FATAL_ERROR "qorin_add_msvc_module(${M_NAME}): TYPE must be DLL or EXE")
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/msvc_${M_NAME})
  set(flags --target=i686-pc-windows-msvc -std=c++17 -O1 -ffreestanding -fno-exceptions -fno-rtti
            -fno-threadsafe-statics -fno-stack-protector -mno-stack-arg-probe -Wall -Wno-unused-parameter
            -I${QORIN_MSVC_DIR} -I${CMAKE_SOURCE_DIR}/src/public)
  foreach(inc IN LISTS M_INCLUDES)
    get_filename_component(inc ${inc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${inc})
  endforeach()

  set(objs)
  foreach(src IN LISTS M_SOURCES ITEMS ${QORIN_MSVC_DIR}/msvc_rt.cpp)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${work}/${stem}.obj)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${QORIN_MSVC_CLANG} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} ${M_DEPENDS}
      DEPFILE ${obj}.d
      COMMENT "MSVC-mode ${M_NAME}: ${stem}.obj"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()

  # Import libraries per module: custom command outputs are only seen by the
  # directory that declares them.
  set(libs)
  list(APPEND M_IMPORTS kernel32)
  list(REMOVE_DUPLICATES M_IMPORTS)
  foreach(imp IN LISTS M_IMPORTS)
    set(lib ${work}/imp_${imp}.lib)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${QORIN_MSVC_DLLTOOL} -m i386 -k -d ${QORIN_MSVC_DIR}/${imp}.def -l ${lib}
      DEPENDS ${QORIN_MSVC_DIR}/${imp}.def
      COMMENT "MSVC-mode ${M_NAME}: import library ${imp}"
      VERBATIM)
    list(APPEND libs ${lib})
  endforeach()

  set(def_arg)
  set(def_dep)
  if(M_DEF)
    get_filename_component(def ${M_DEF} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(def_arg /def:${def})
    set(def_dep ${def})
  endif()

  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${M_NAME}${suffix})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${QORIN_MSVC_LINK} /nologo /nodefaultlib /machine:x86 /subsystem:console ${kind}
            /entry:${M_ENTRY} ${def_arg} /out:${out} /implib:${work}/${M_NAME}.lib ${objs} ${libs}
    DEPENDS ${objs} ${libs} ${def_dep}
    COMMENT "MSVC-mode link ${M_NAME}${suffix}"
    VERBATIM)
  add_custom_target(msvc_${M_NAME} ALL DEPENDS ${out})
endfunction()
