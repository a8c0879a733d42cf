// The fault sweep's parts: the runs it plans, how it runs a child, and how it reads the way
// a child ended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FaultSweep.h"

namespace zsim::faultsweeptest {
namespace {

std::string TempDir() { return std::filesystem::temp_directory_path().string(); }

// Builds the result of a child that started and ended with this exit code. Started has to be set,
// as a child that never started is classed as an error whatever else it holds. Rows about signals
// and limits pass -1 and then set the field that tells how the child ended.
ChildResult Exited(int code, std::string out = {}, std::string err = {}) {
  ChildResult c;
  c.started = true;
  c.exitCode = code;
  c.out = std::move(out);
  c.err = std::move(err);
  return c;
}

// The stop is called at 120.000s and returns 1 at 120.040s, which is just the baseline's 40 ms. A
// row that uses this text therefore adds no finding about VE7Stop, and its class must come from
// the exit status, the error output or a line appended to the timeline. The spacing and the words
// are the input that is parsed, so keep them in the form of a timeline.
const std::string kStopsOnce =
    "    0.000s  host      [export] VE7Run()\n"
    "    0.002s  host      [export] VE7Run returned 1\n"
    "  120.000s  host      [export] VE7Stop()\n"
    "  120.040s  host      [export] VE7Stop returned 1\n";

// Each row is classified against the same baseline and checked twice: the class, and a fragment of
// the first finding. Because only the first finding is read, a row also shows which evidence wins
// when a child leaves more than one kind.
TEST(FaultSweepClassify, EachWayAChildEndsFallsInItsClassWithWhatShowsIt) {
  // Without the fault VE7Stop was called once and returned 1 after 40 ms. A run is measured
  // against this list, so a stop that returns something else, or is missing, counts as the fault's
  // effect.
  const std::vector<StopReturn> baseline{{"1", 40}};
  struct Case {
    const char* name;
    ChildResult child;
    RunClass cls;
    const char* finding;  // a part of the first finding
  };
  // A child ended at the limit: timedOut makes it a hang, not the exit code of -1. The 120.2
  // seconds are expected in the finding as "120 s".
  ChildResult killed = Exited(-1);
  killed.timedOut = true;
  killed.exitCode = -1;
  killed.seconds = 120.2;
  // The first two lines take 89 characters, so the cut at 100 falls 11 characters into the third,
  // just after its time. The output breaks off in mid-line and shows no VE7Stop at all, yet the
  // signal must be the first finding, ahead of the missing stop.
  ChildResult segv = Exited(-1, kStopsOnce.substr(0, 100));
  segv.exitCode = -1;
  segv.signal = SIGSEGV;
  // This child also died of a signal, SIGABRT, but the deadlock text decides: the class is Hang
  // and not Crash. Thread 3, which only waits for scheduled actions, is left out of the expected
  // finding, while threads 1 and 4 are joined into one line.
  ChildResult dump = Exited(-1, "",
                            "\nsim: deadlock at 65000 ms: every known thread is blocked and nothing is due\n"
                            "  thread 1 \"host\" (driver): export VE7Stop\n"
                            "  thread 3 \"world\": scheduled actions\n"
                            "  thread 4 \"thread\": WaitForSingleObject(main)\n");
  dump.exitCode = -1;
  dump.signal = SIGABRT;
  // In the sanitizer rows the expected findings show source paths without their leading folder, so
  // "/w/src/runtime/Run.cpp:40" becomes "src/runtime/Run.cpp:40". Where the reported place lies in
  // a library, the first frame of the project's own sources is added in brackets. For a leak that
  // frame comes after operator new, and a frame with no name is described by the named one that
  // follows it, as "module code under" that caller.
  const Case cases[] = {
      // An expectation that fails under a fault is what a fault does, not a fault of the module.
      {"expectation failed", Exited(1, kStopsOnce + "\n  FAIL  trace 53 \"x\" (a.yaml:3): not seen\n"), RunClass::Clean,
       ""},
      {"signal", segv, RunClass::Crash, "signal 11 (SIGSEGV)"},
      {"limit", killed, RunClass::Hang, "did not end within 120 s of real time"},
      {"deadlock dump", dump, RunClass::Hang,
       "deadlock at 65000 ms: thread 1 \"host\" (driver): export VE7Stop; thread 4 \"thread\": "
       "WaitForSingleObject(main)"},
      {"timeline call",
       Exited(1, kStopsOnce,
              "zorosvc-sim: a call of the timeline did not return within 60 s after VE7Stop; "
              "the module stays loaded\n"),
       RunClass::Hang, "a call of the timeline did not return within 60 s"},
      {"address sanitizer",
       Exited(1, kStopsOnce,
              "=================================================================\n"
              "==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
              "    #0 0x7f in Sv7::Run() /w/src/runtime/Run.cpp:40\n"
              "SUMMARY: AddressSanitizer: heap-use-after-free /w/src/runtime/Run.cpp:40 in Sv7::Run()\n"),
       RunClass::Crash, "SUMMARY: AddressSanitizer: heap-use-after-free src/runtime/Run.cpp:40 in Sv7::Run()"},
      {"inside the C++ library",
       Exited(1, kStopsOnce,
              "==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
              "    #0 0x7f in std::_Rb_tree::_S_right() /usr/include/c++/12/bits/stl_tree.h:788\n"
              "    #1 0x7f in zoro::Scan() /w/src/netdetect/Scan.cpp:12\n\n"
              "SUMMARY: AddressSanitizer: heap-use-after-free /usr/include/c++/12/bits/stl_tree.h:788 in "
              "std::_Rb_tree::_S_right()\n"),
       RunClass::Crash, "stl_tree.h:788 in std::_Rb_tree::_S_right() (in zoro::Scan() src/netdetect/Scan.cpp:12)"},
      // A fault inside the sanitizer's own report leaves no summary: the first line and frame.
      {"nested fault",
       Exited(1, "",
              "AddressSanitizer:DEADLYSIGNAL\n==77==ERROR: AddressSanitizer: SEGV on unknown address 0x7f00\n"
              "    #0 0x7f in __asan_report (/usr/lib/libasan.so+0x1)\n"
              "    #1 0x7f in Sv7::Stop() /w/src/runtime/Stop.cpp:9\n"
              "AddressSanitizer: nested bug in the same thread, aborting.\n"),
       RunClass::Crash,
       "ERROR: AddressSanitizer: SEGV on unknown address 0x7f00 (in Sv7::Stop() src/runtime/Stop.cpp:9)"},
      {"undefined behaviour", Exited(1, kStopsOnce, "/w/src/a.cpp:7:3: runtime error: signed integer overflow\n"),
       RunClass::Crash, "src/a.cpp:7:3: runtime error: signed integer overflow"},
      {"leak",
       Exited(1, kStopsOnce,
              "==9==ERROR: LeakSanitizer: detected memory leaks\n\n"
              "Direct leak of 24 byte(s) in 1 object(s) allocated from:\n"
              "    #0 0x4f in operator new(unsigned long) (/usr/lib/libasan.so+0x1)\n"
              "    #1 0x7f in Sv7::Load() /w/src/settings/Load.cpp:12\n\n"
              "SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).\n"),
       RunClass::Leak, "24 byte(s) leaked in 1 allocation(s). (first: Sv7::Load() src/settings/Load.cpp:12)"},
      // The module is unloaded before the report: its frames have no names.
      {"leak in the module",
       Exited(1, kStopsOnce,
              "==9==ERROR: LeakSanitizer: detected memory leaks\n\n"
              "Direct leak of 8 byte(s) in 1 object(s) allocated from:\n"
              "    #0 0x4f in operator new(unsigned long) ../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
              "    #1 0x7f  (<unknown module>)\n"
              "    #2 0x7e in operator() /w/sim/os/KernelThreads.cpp:73\n\n"
              "SUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 allocation(s).\n"),
       RunClass::Leak, "(first: module code under operator() sim/os/KernelThreads.cpp:73)"},
      {"verifier",
       Exited(1, kStopsOnce + "  FAIL  application verifier at 3.000s, thread 7: LeaveCriticalSection of a section "
                              "which does not own it\n"),
       RunClass::Verifier, "verifier: LeaveCriticalSection of a section"},
      {"verifier's deadlock ring",
       Exited(1, kStopsOnce + "  FAIL  application verifier at 3.000s, thread 7: deadlock: "
                              "thread 7 waits in EnterCriticalSection\n"),
       RunClass::Hang, "verifier: deadlock: thread 7"},
      {"expected verifier report", Exited(0, kStopsOnce + "  ok    application verifier at 3.000s, thread 7: x\n"),
       RunClass::Clean, ""},
      {"stop returns 0",
       Exited(1, "  120.000s  host      [export] VE7Stop()\n  185.500s  host      [export] VE7Stop returned 0\n"),
       RunClass::Stop, "VE7Stop returned 0 after 65.500s"},
      {"stop never returns", Exited(1, "  120.000s  host      [export] VE7Stop()\n"), RunClass::Stop,
       "VE7Stop was called 1 times without the fault, 0 returned with it"},
      {"the run could not be made", Exited(2, "", "zorosvc-sim: cannot load lib.so\n"), RunClass::Error,
       "could not be made (exit 2): zorosvc-sim: cannot load lib.so"},
      {"an exit of its own", Exited(3, kStopsOnce), RunClass::Crash, "exited with status 3"},
  };
  // The verifier rows differ in small ways that matter: a FAIL line gives Verifier, the same line
  // with "deadlock:" gives Hang, and an ok line gives nothing. In the row where the stop returns
  // 0, the duration is the difference of the two timeline times, 185.500 - 120.000 = 65.500s.
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(c.name);
    // Exit statuses 0 and 1 alone are no finding: a failed expectation exits with 1 and is still
    // clean. Status 2 says that the run could not be made, which is an Error with the child's
    // message, and status 3 is taken as a Crash.
    const Verdict v = ClassifyRun(c.child, baseline);
    // The classes are compared by name so that a failure prints words instead of numbers.
    EXPECT_EQ(RunClassName(v.cls), std::string(RunClassName(c.cls)));
    // Clean rows need a check of their own: their fragment is empty, and find() would report an
    // empty text as found in any finding.
    if (c.cls == RunClass::Clean) {
      EXPECT_TRUE(v.findings.empty());
    } else {
      // Must be an ASSERT, because front() on an empty list is undefined.
      ASSERT_FALSE(v.findings.empty());
      EXPECT_NE(v.findings.front().find(c.finding), std::string::npos) << v.findings.front();
    }
  }
}

// One run with three kinds of evidence: a leak in the error output, a verifier failure and a stop
// that returned 0. The class is the worst of the three, and the findings are listed by weight
// instead of by their place in the output.
TEST(FaultSweepClassify, TheWorstClassNamesTheRunAndEveryFindingIsKept) {
  const Verdict v = ClassifyRun(
      Exited(1,
             "  120.000s  host      [export] VE7Stop()\n  130.000s  host      [export] VE7Stop returned 0\n"
             "  FAIL  application verifier at 3.000s, thread 7: CloseHandle of a closed handle\n",
             "==9==ERROR: LeakSanitizer: detected memory leaks\nSUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 "
             "allocation(s).\n"),
      {{"1", 10}});
  // Leak outranks both Verifier and Stop.
  EXPECT_EQ(v.cls, RunClass::Leak);
  // The elements are indexed next, so a wrong size has to end the test here.
  ASSERT_EQ(v.findings.size(), 3u);
  EXPECT_NE(v.findings[1].find("CloseHandle"), std::string::npos);
  // The stop stands first in the output but last among the findings. Its duration is 130.000 -
  // 120.000 = 10.000s, against the baseline's 10 ms.
  EXPECT_NE(v.findings[2].find("VE7Stop returned 0 after 10.000s"), std::string::npos);
  // A VE7Stop that did not return 1 without the fault either is not the fault's doing.
  EXPECT_EQ(ClassifyRun(
                Exited(0, "  1.000s  host      [export] VE7Stop()\n  1.000s  host      [export] VE7Stop returned 0\n"),
                {{"0", 0}})
                .cls,
            RunClass::Clean);
}

// Uses /bin/sh as a real child, so starting it, collecting its output and ending it are tested
// together with the classification. The number given to RunChild is the limit in seconds.
TEST(FaultSweepChild, ARealChildIsReadByItsExitItsSignalAndItsOutputAndKilledAtTheLimit) {
  // The two streams carry different words, which shows that they are kept apart, and the exit
  // status is a nonzero one that could not be mistaken for a default of 0.
  const ChildResult ok = RunChild({"/bin/sh", "-c", "echo out; echo err >&2; exit 1"}, 30, TempDir());
  ASSERT_TRUE(ok.started);
  EXPECT_EQ(ok.exitCode, 1);
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err\n");

  // $$ is the shell's own process, so the direct child dies of the signal and leaves no text. The
  // class must follow from the signal alone.
  const ChildResult segv = RunChild({"/bin/sh", "-c", "kill -SEGV $$"}, 30, TempDir());
  EXPECT_EQ(segv.signal, SIGSEGV);
  // With an empty baseline no VE7Stop is expected, so its absence from the output adds nothing.
  EXPECT_EQ(ClassifyRun(segv, {}).cls, RunClass::Crash);

  // What the child started goes too: the limit ends its whole group.
  const ChildResult hung = RunChild({"/bin/sh", "-c", "sleep 60 & sleep 60; wait"}, 0.3, TempDir());
  // The shell starts one sleep in the background and one in the foreground, both of 60 s, under a
  // limit of 0.3 s. Ending the shell alone would leave the sleeps behind.
  EXPECT_TRUE(hung.timedOut);
  // The bound lies far above the 0.3 s limit, to leave room for a slow machine, and well below the
  // 60 s that waiting for a sleep would take.
  EXPECT_LT(hung.seconds, 30);
  EXPECT_EQ(ClassifyRun(hung, {}).cls, RunClass::Hang);

  // A program that does not exist is told apart from one that ran and failed: started stays false,
  // and the run is an Error instead of a Crash.
  const ChildResult missing = RunChild({"/nonexistent/zorosvc-sim"}, 30, TempDir());
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(ClassifyRun(missing, {}).cls, RunClass::Error);
}

#if defined(__SANITIZE_ADDRESS__)
// The pointer itself is volatile, so both stores below must really be made and the allocation
// cannot be optimised away.
int* volatile g_leaked = nullptr;

// Run only as the child of the test below: it leaks, for LeakSanitizer to find at exit.
TEST(FaultSweepChild, DISABLED_Leaks) {
  // Six ints of 4 bytes make the 24 bytes that the parent test looks for in the summary. Change
  // both together.
  g_leaked = new int[6];
  // Drops the last pointer to the block. While a global still held it, LeakSanitizer would count
  // the block as reachable and report nothing.
  g_leaked = nullptr;
}

// Starts this same test program again as a child, with the leaking test alone, and classifies the
// sanitizer's real report. This guards the parsing against texts that were only written by hand.
TEST(FaultSweepChild, LeakSanitizersReportOfARealChildIsALeak) {
  const char* options = std::getenv("ASAN_OPTIONS");
  // With leak detection switched off there would be no report to read, so the test is skipped
  // instead of failing.
  if (options != nullptr && std::string(options).find("detect_leaks=0") != std::string::npos)
    GTEST_SKIP() << "leak detection is off";
  // On Linux /proc/self/exe leads to the running program. The disabled test runs only with the
  // first option. The filter keeps the child from running this test too, which would start a
  // further child, and so on.
  const ChildResult leaker =
      RunChild({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=FaultSweepChild.DISABLED_Leaks"},
               60, TempDir());
  const Verdict v = ClassifyRun(leaker, {});
  EXPECT_EQ(v.cls, RunClass::Leak) << "exit " << leaker.exitCode << " signal " << leaker.signal << "\n"
                                   << leaker.out << leaker.err;
  ASSERT_FALSE(v.findings.empty());
  EXPECT_NE(v.findings.front().find("24 byte(s) leaked"), std::string::npos) << v.findings.front();
}
#endif

// Three functions, each failing or answering late, once or always, from 0s or from 1s: 3 x 2 x 2 x
// 2 = 24 runs.
TEST(FaultSweepRuns, EveryFunctionGetsEveryModeFromBothStartsAndASampleIsFixedBySeed) {
  const std::set<std::string> functions{"RegOpenKeyExA", "WifiGetScanList", "operator new"};
  // No sample size means the full list.
  const std::vector<SweepFault> all = SweepRuns(functions, std::nullopt, 1);
  ASSERT_EQ(all.size(), 24u);
  std::set<std::string> seen;
  for (const SweepFault& f : all) seen.insert(SweepFaultArgument(f));
  // Collected in a set, the texts still number 24, so no run is planned twice and no two runs
  // share a text.
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_EQ(seen.count("late-always@1s:operator new"), 1u);
  EXPECT_EQ(seen.count("fail-once@0s:RegOpenKeyExA"), 1u);

  // Turns the runs into their texts, so that lists can be compared whole and a difference is
  // printed readably.
  const auto args = [](const std::vector<SweepFault>& runs) {
    std::vector<std::string> out;
    for (const SweepFault& f : runs) out.push_back(SweepFaultArgument(f));
    return out;
  };
  // Five runs drawn with seed 7. The same size and seed must give the same runs again, so that a
  // sweep can be repeated.
  const std::vector<SweepFault> sample = SweepRuns(functions, 5, 7);
  ASSERT_EQ(sample.size(), 5u);
  EXPECT_EQ(args(sample), args(SweepRuns(functions, 5, 7)));
  // Shows that the seed is used. It holds for this pair of seeds and promises nothing about any
  // other two.
  EXPECT_NE(args(sample), args(SweepRuns(functions, 5, 8)));
  // Drawn from the full list, in its order, none twice.
  std::size_t at = 0;
  // The position only moves forward, and steps past each match. A run drawn twice or out of order
  // would no longer be found ahead, and the search would reach the end of the full list at 24.
  for (const std::string& a : args(sample)) {
    while (at < all.size() && SweepFaultArgument(all[at]) != a) ++at;
    ASSERT_LT(at, all.size()) << a << " is not in the full list's order";
    ++at;
  }
  // A sample larger than the list is the whole list, without repeats.
  EXPECT_EQ(SweepRuns(functions, 100, 7).size(), 24u);
}

// Takes each text through the whole chain: parsed to a fault, written back unchanged, then turned
// into a plan and into its YAML form.
TEST(FaultSweepRuns, ARunsFaultReadsBackAndBecomesThePlanItNames) {
  struct Case {
    const char* text;
    const char* when;
    bool fail;
    Ms delay, from;
    const char* yaml;
  };
  // A fail run has no delay, and a late run has fail off and a delay of 6000 ms. The YAML leaves
  // out what is at its default, so "from" appears only for the runs that start at 1s and "fail"
  // only where it is false.
  const Case cases[] = {
      {"fail-always@0s:WifiGetScanList", "always", true, 0, 0, "{call: WifiGetScanList, when: always}"},
      {"fail-once@1s:RegOpenKeyExA", "once", true, 0, 1000, "{call: RegOpenKeyExA, when: once, from: 1s}"},
      {"late-once@0s:WifiGetAdapterList", "once", false, 6000, 0,
       "{call: WifiGetAdapterList, when: once, fail: false, delay: 6s}"},
      {"late-always@1s:operator new", "always", false, 6000, 1000,
       "{call: 'operator new', when: always, fail: false, delay: 6s, from: 1s}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SweepFault> f = ParseSweepFaultArgument(c.text);
    // The fault is dereferenced below, which needs a value.
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(SweepFaultArgument(*f), c.text);
    const FaultPlan p = SweepFaultPlan(*f);
    EXPECT_EQ(p.when, c.when);
    EXPECT_EQ(p.fail, c.fail);
    EXPECT_EQ(p.delay, c.delay);
    EXPECT_EQ(p.from, c.from);
    EXPECT_EQ(SweepFaultYaml(*f), c.yaml);
  }
  // In turn: nothing at all, no start, no function, an empty function, an unknown mode and an
  // unknown start.
  for (const char* bad :
       {"", "fail-always", "fail-always@1s", "fail-always@1s:", "sometimes@1s:X", "fail-once@soon:X"}) {
    EXPECT_FALSE(ParseSweepFaultArgument(bad).has_value()) << bad;
  }
}

TEST(FaultSweepRuns, TheFunctionsOfALearningRunAreTheNamesItsFaultNotesGive) {
  // Each line tests one rule. A repeated name counts once, and whatever follows the name, such as
  // ":1 fails with 31", ":64" or "answers after 2000 ms", is cut off. NoSuchCall is dropped
  // because the predicate does not know it. The [call] line and the line without a time are not
  // fault notes.
  const std::string timeline =
      "    0.000s  main      [fault] RegOpenKeyExA\n"
      "    0.001s  main      [fault] RegOpenKeyExA\n"
      "    0.002s  main      [fault] WifiGetScanList:1 fails with 31\n"
      "    0.003s  main      [fault] WifiGetAdapterList answers after 2000 ms\n"
      "    0.004s  main      [fault] operator new:64\n"
      "    0.005s  main      [fault] NoSuchCall\n"
      "    0.006s  main      [call] KestoApi WifiOpenAdapter(1) = 0\n"
      "not a line of the timeline [fault] CloseHandle\n";
  // WifiOpenAdapter and CloseHandle are known on purpose: their lines must be turned down for
  // their form, not because the name is unknown. "operator new" checks that a name may hold a
  // space.
  const std::set<std::string> known{"RegOpenKeyExA", "WifiGetScanList", "WifiGetAdapterList",
                                    "operator new",  "WifiOpenAdapter", "CloseHandle"};
  const std::set<std::string> got =
      CalledFunctions(timeline, [&](const std::string& name) { return known.count(name) != 0; });
  EXPECT_EQ(got, (std::set<std::string>{"RegOpenKeyExA", "WifiGetAdapterList", "WifiGetScanList", "operator new"}));
}

}  // namespace
}  // namespace zsim::faultsweeptest
