# Build speed. A clean build of the whole tree (libraries, programs, test and benchmark programs)
# on a 2-core machine is mostly spent compiling; measured figures are in docs/PERFORMANCE.md.

# The linker: mold links the test programs in a fraction of GNU ld's time.
find_program(VELMORA_MOLD mold)
if(VELMORA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Precompiled headers. Most of a file's compile time goes into parsing the Qt, standard and
# GoogleTest headers it includes; they are parsed once per kind of target instead of once per
# file. Three owners compile them:
#   velmora_common         Qt Core, Sql and Network, pugixml, the standard library
#   velmora_window         the same and Qt Widgets (only the window may see Widgets)
#   velmora_test_support   the same as velmora_common and GoogleTest, QTest
# and every other target reuses one of them, chosen by what it links: a target that links
# GoogleTest takes the tests' set, one that links Qt Widgets the window's, one that links
# velmora_common the common set; any other target (the simulator) compiles without. A test
# program of the window (QT_GUI_LIB changes what QTest declares) compiles a set of its own; a
# program outside tests/ that links the test support (the benchmarks) compiles without.
# A set that a file cannot use (a definition it was compiled without) is reported by a warning
# and the file is compiled without it.
#
# The headers are forced into every file of those targets, so a missing include can go unseen:
# configure with -DVELMORA_PCH=OFF to check that each file includes what it uses.

# libFuzzer instruments the libraries with flags of their own: no shared headers there.
if(VELMORA_FUZZ)
  set(velmora_pch_default OFF)
else()
  set(velmora_pch_default ON)
endif()
option(VELMORA_PCH "Precompile the Qt and standard headers" ${velmora_pch_default})

set(velmora_pch_standard
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <exception> <functional> <map> <memory> <mutex> <optional> <stdexcept> <string> <thread>
  <utility> <vector>)
set(velmora_pch_qt
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QList> <QLocale> <QMap> <QObject> <QProcess> <QRegularExpression> <QSet> <QSqlDatabase>
  <QSqlError> <QSqlQuery> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl>
  <QUuid> <QVariant> <pugixml.hpp>)
set(velmora_pch_window <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QComboBox>)
set(velmora_pch_tests <gtest/gtest.h> <QTest>)

# The link closure of a target: every target it reaches through its links.
function(velmora_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # Generator expressions ($<LINK_ONLY:x>) keep their target name inside.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The compiled targets of a folder and of the folders below it.
function(velmora_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    velmora_targets_below(${subfolder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once, after every target is declared.
function(velmora_share_precompiled_headers)
  if(NOT VELMORA_PCH)
    return()
  endif()
  set(owners velmora_common velmora_window)
  target_precompile_headers(velmora_common PRIVATE ${velmora_pch_standard} ${velmora_pch_qt})
  target_precompile_headers(velmora_window PRIVATE ${velmora_pch_standard} ${velmora_pch_qt}
                                                   ${velmora_pch_window})
  if(TARGET velmora_test_support)
    list(APPEND owners velmora_test_support)
    target_precompile_headers(velmora_test_support PRIVATE ${velmora_pch_standard} ${velmora_pch_qt}
                                                           ${velmora_pch_tests})
  endif()

  velmora_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST owners OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    velmora_link_closure(${target} closure)
    set(tests OFF)
    if("GTest::gtest" IN_LIST closure OR "velmora_test_support" IN_LIST closure)
      set(tests ON)
    endif()
    if(tests AND "velmora_window" IN_LIST closure)
      target_precompile_headers(${target} PRIVATE ${velmora_pch_standard} ${velmora_pch_qt}
                                                  ${velmora_pch_window} ${velmora_pch_tests})
      continue()
    elseif(tests)
      # Qt's test macros name the target's build folder: only the tests' folder shares them.
      get_target_property(folder ${target} BINARY_DIR)
      get_target_property(owner_folder velmora_test_support BINARY_DIR)
      if(NOT folder STREQUAL owner_folder)
        continue()
      endif()
      set(owner velmora_test_support)
    elseif("velmora_window" IN_LIST closure)
      set(owner velmora_window)
    elseif("velmora_common" IN_LIST closure)
      set(owner velmora_common)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
  # The moc output of a target is one more file, outside its batches and mostly empty (only a
  # few targets declare QObject classes): loading the headers into it costs more than it saves.
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(folder ${target} BINARY_DIR)
    if(automoc)
      set_source_files_properties(${folder}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  # CMake asks for -Winvalid-pch; a set a file cannot use costs time, never correctness.
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-error=invalid-pch>)
    endif()
  endforeach()
endfunction()

# Debug information of the test programs' own files: line tables only (-g1), a third less to
# compile there, and a failing test's backtrace still names its lines. The libraries keep
# full information, in the tests as in the program.
function(velmora_lighter_test_debug_info)
  if(NOT BUILD_TESTING)
    return()
  endif()
  velmora_targets_below(${PROJECT_SOURCE_DIR}/tests targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
    endif()
  endforeach()
endfunction()

# Unity build: the files of a target are compiled in batches, each batch one compilation, so
# that the inline Qt and GoogleTest code they share is compiled and optimised once per batch.
# Editing one file recompiles its batch. A file that cannot share a batch (a name of its
# anonymous namespace also defined by another file) is listed in velmora_unity_alone.
option(VELMORA_UNITY "Compile the files of each target in batches" ON)
set(VELMORA_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
set(velmora_unity_alone
  log/OperationLog.cpp
  tools/demo/DemoFolder.cpp
  tools/demo/ExpectedOutcome.cpp
  tests/app/FirstStartTest.cpp
  tests/app/SchedulerTest.cpp
  tests/app/UpdateRunTest.cpp
  tests/app/WindowTest.cpp
  tests/channels/HoldBackTest.cpp
  tests/common/IniFileTest.cpp
  tests/tools/SimulatorProgramTest.cpp)

function(velmora_batch_targets)
  if(NOT VELMORA_UNITY)
    return()
  endif()
  velmora_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
      # A class of a file that uses that file's anonymous namespace is sound; gcc only warns
      # because in a batch the file is included rather than compiled.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  foreach(source ${velmora_unity_alone})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${targets}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
