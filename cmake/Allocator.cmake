# Every program the project builds (the program, the viewer, the demo generator, the benches
# and the test programs) runs on mimalloc instead of the C library's malloc, so what the
# benches and tests measure is what ships. Linked as a shared library it replaces malloc,
# free and operator new/delete for the whole process: the ODBC driver manager, the drivers it
# loads and SQLite allocate through it too, and they do most of the allocating of a
# calculation run. Sanitizer builds keep the sanitizers' own allocator.
option(QAV_MIMALLOC "link every program with the mimalloc allocator" ON)

# An executable that stands in for a foreign host of a project library (built without this
# allocator) sets the target property QAV_SYSTEM_ALLOCATOR to keep the C library's malloc.
function(qav_link_allocator dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(system ${target} QAV_SYSTEM_ALLOCATOR)
    if(type STREQUAL "EXECUTABLE" AND NOT system)
      # The executable names the library whether or not it calls it (the linker would
      # otherwise drop it where --as-needed is the default).
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:QAV_NO_AS_NEEDED,mimalloc>")
      # The tests check that it serves malloc.
      target_compile_definitions(${target} PRIVATE QAV_LINKED_WITH_MIMALLOC)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qav_link_allocator(${subdir})
  endforeach()
endfunction()

# Called once at the end of the top-level list, when every target exists.
function(qav_link_allocator_to_every_program)
  if(QAV_LINK_MIMALLOC)
    qav_link_allocator(${CMAKE_SOURCE_DIR})
  endif()
endfunction()

set(QAV_LINK_MIMALLOC OFF)
if(QAV_MIMALLOC AND QAV_SANITIZE)
  message(STATUS "mimalloc: not linked, the sanitizers bring their own allocator")
elseif(QAV_MIMALLOC)
  find_package(mimalloc 2.0 CONFIG)
  if(NOT mimalloc_FOUND)
    message(FATAL_ERROR "mimalloc not found: install libmimalloc-dev (scripts/install-deps.sh) "
                        "or configure with -DQAV_MIMALLOC=OFF")
  endif()
  set(QAV_LINK_MIMALLOC ON)
  # Read in each target's folder, so set before the folders are added.
  set(CMAKE_LINK_LIBRARY_USING_QAV_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>"
      "LINKER:--pop-state")
  set(CMAKE_LINK_LIBRARY_USING_QAV_NO_AS_NEEDED_SUPPORTED TRUE)
endif()
