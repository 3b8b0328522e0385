# The Windows program: one static library per subsystem folder, the resources,
# the executables, and the unit tests run under Wine.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-static -Wl,--gc-sections)

# winspool.drv is imported with delayed loading: under Wine its start-up
# enumerates the system's printers, measured at 28 ms before wWinMain on
# every start, and only printing needs it (__delayLoadHelper2 is mingwex's).
set(KL_WINSPOOL_DEF ${PROJECT_SOURCE_DIR}/cmake/winspool_delay.def)
set(KL_WINSPOOL_DELAY ${CMAKE_BINARY_DIR}/libwinspool_delay.a)
execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${KL_WINSPOOL_DEF} --output-delaylib ${KL_WINSPOOL_DELAY}
  RESULT_VARIABLE kl_dlltool_result)
if(NOT kl_dlltool_result EQUAL 0)
  message(FATAL_ERROR "dlltool could not make ${KL_WINSPOOL_DELAY}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KL_WINSPOOL_DEF})

add_library(kl_winlibs INTERFACE)
target_link_libraries(kl_winlibs INTERFACE windowscodecs ole32 oleaut32 uuid shlwapi shell32 user32
  gdi32 comctl32 comdlg32 advapi32 uxtheme ${KL_WINSPOOL_DELAY} dxguid)

# Every .cpp of a subsystem folder belongs to that subsystem's library; files
# whose names end in _win32 hold the Windows calls, the rest is portable.
set(KL_SUBSYSTEMS base app decode render viewer navigation browser operations print settings integration)
set(KL_LIBRARIES)
foreach(subsystem IN LISTS KL_SUBSYSTEMS)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${subsystem}/*.cpp ${PROJECT_SOURCE_DIR}/${subsystem}/*.c)
  list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  if(sources)
    add_library(kl_${subsystem} STATIC ${sources})
    target_link_libraries(kl_${subsystem} PUBLIC kl_warnings kl_deps kl_winlibs)
    list(APPEND KL_LIBRARIES kl_${subsystem})
  endif()
endforeach()

# Subsystems call each other in both directions (the viewer owns the browser,
# the browser uses the viewer's renderer), so the linker rescans the group.
add_library(kl_all INTERFACE)
list(JOIN KL_LIBRARIES "," kl_group)
target_link_libraries(kl_all INTERFACE "$<LINK_GROUP:RESCAN,${kl_group}>" kl_deps kl_winlibs)

add_subdirectory(resources)
if(EXISTS ${PROJECT_SOURCE_DIR}/app/main.cpp)
  add_executable(kalinor WIN32 app/main.cpp $<TARGET_OBJECTS:kl_resources>)
  target_link_libraries(kalinor PRIVATE kl_all kl_warnings -municode)
endif()
add_subdirectory(bench)

if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
