# Read by CTest after each test program's discovered tests. Tests that legitimately take far longer
# than all others get the limit VRL_LONG_TEST_TIMEOUT (seconds, set by scripts/test.sh) instead of the
# run's per-test limit, which can then stay short enough for a hung test to fail within minutes.
# Without the variable every test has the run's limit. A name of a test that was not built is
# passed over.
if(DEFINED ENV{VRL_LONG_TEST_TIMEOUT})
  set_tests_properties(
    # Every fixed-function program drawn and compared on the software renderer: 215 s on a busy
    # machine without the sanitizers, 75 s with them on a less busy one; five times the next
    # slowest test of the sanitizer run.
    SceneRender.FixedBranchProgramsDrawTheReferencePicture
    PROPERTIES TIMEOUT $ENV{VRL_LONG_TEST_TIMEOUT})
endif()
