# The Windows program: one static library per subsystem folder, the resources,
# the executables, and the unit tests run under Wine.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-static -Wl,--gc-sections)

add_library(kl_winlibs INTERFACE)
target_link_libraries(kl_winlibs INTERFACE windowscodecs ole32 oleaut32 uuid shlwapi shell32 user32
  gdi32 comctl32 comdlg32 advapi32 uxtheme winspool dxguid)

# Every .cpp of a subsystem folder belongs to that subsystem's library; files
# whose names end in _win32 hold the Windows calls, the rest is portable.
set(KL_SUBSYSTEMS app decode viewer navigation browser operations print settings integration)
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
