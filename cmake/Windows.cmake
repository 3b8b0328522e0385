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
# whose names end in _win32 hold the Windows calls, the rest is portable. The
# folders are listed from the bottom up, in the order of docs/architecture.md:
# each includes only the folders before it, so each library links the one
# before it and the linker reads them top down in one pass.
set(KL_SUBSYSTEMS base decode navigation render settings operations print browser integration viewer app)
set(KL_LIBRARIES)
set(kl_below)
foreach(subsystem IN LISTS KL_SUBSYSTEMS)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${subsystem}/*.cpp ${PROJECT_SOURCE_DIR}/${subsystem}/*.c)
  list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  if(sources)
    add_library(kl_${subsystem} STATIC ${sources})
    target_link_libraries(kl_${subsystem} PUBLIC ${kl_below} kl_warnings kl_deps kl_winlibs)
    list(APPEND KL_LIBRARIES kl_${subsystem})
    set(kl_below kl_${subsystem})
  endif()
endforeach()

# The whole program: the topmost library brings every one below it.
add_library(kl_all INTERFACE)
target_link_libraries(kl_all INTERFACE ${kl_below} kl_deps kl_winlibs)

add_subdirectory(resources)
if(EXISTS ${PROJECT_SOURCE_DIR}/app/main.cpp)
  add_executable(kalinor WIN32 app/main.cpp $<TARGET_OBJECTS:kl_resources>)
  target_link_libraries(kalinor PRIVATE kl_all kl_warnings -municode)
endif()
add_subdirectory(bench)

if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
