// The shipped example run for real, for the end-to-end tests and the
// benchmark: a scratch copy of example/ in a folder of the caller's,
// the stand-in communication server and pontar started on it as child
// processes, and their ends.
//
// The copy's layout is the example's: config/ (pontar.cfg, comm/ with the
// main files of pontar and of the terminals), commsvr/ (the stand-in's
// files), input/ and log/. The stand-in takes any free port, which the
// copy's service files are then changed to. pontar runs in config/, as its
// paths expect, its standard output and error going to pontar.out and
// pontar.err of the copy. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class cExampleRun {
 public:
  static constexpr int32_t kPontarEntity = 1100;
  static constexpr int32_t kTrainGraphEntity = 1200;
  static constexpr int32_t kTerminalEntity = 2001;

  // Copies the example folder into folder (which must exist and be empty).
  cExampleRun(const std::string& example, const std::string& folder);
  // Kills what is still running.
  ~cExampleRun();
  cExampleRun(const cExampleRun&) = delete;
  cExampleRun& operator=(const cExampleRun&) = delete;

  bool Copied() const { return m_bCopied; }
  std::string Path(const std::string& relative) const { return m_strFolder + "/" + relative; }
  std::string TerminalMain() const { return Path("config/comm/term.cfg"); }
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& content) const;
  // Replaces the line of the key in pontar.cfg by "key = value".
  void SetKey(const std::string& key, const std::string& value) const;
  // Both service files name port instead of the one they name.
  void SetPort(int port) const;
  // The text files of a console of that many trains of that many station
  // records each, in place of any the copy has: train i (from 1) is "L<i>",
  // its records at stations 401 and on, two minutes apart.
  void WriteConsole(int conid, int trains, int records) const;
  // The same with a length of its own for each train: train i (from 1)
  // has lengths[i - 1] station records.
  void WriteConsole(int conid, const std::vector<int>& lengths) const;
  // Terminals first to last (2001 to 2004 are the example's) in both
  // entity files, for a run that logs in more of them.
  void AddTerminals(int32_t first, int32_t last) const;

  // Starts the stand-in from the copy's commsvr/ on a free port (or on the
  // port given), with the further arguments given, and moves the service
  // files to it: true once it listens.
  bool StartCommsvr(const std::string& binary, int timeoutMs = 10000, int port = 0,
                    const std::vector<std::string>& arguments = {});
  int GetPort() const { return m_nPort; }
  // Starts pontar on config/<configName> with extra arguments appended;
  // in another folder of the copy than config/ when one is given, the
  // configuration's name then taken from there.
  bool StartPontar(const std::string& binary, const std::string& configName = "pontar.cfg",
                   const std::string& folder = "config");
  // True once the log file holds the text.
  bool WaitForLog(const std::string& text, int timeoutMs = 20000) const;
  // True once pontar is logged in to the stand-in.
  bool WaitLoggedIn(int timeoutMs = 20000) const { return WaitForLog("login success", timeoutMs); }
  // The log being written, or once pontar ended (and the file was
  // archived) the newest archive of a finished run.
  std::string Log() const;

  // SIGINT, then the exit code once pontar ended (-1 when it did not end
  // within the time, or was killed by a signal).
  int InterruptPontar(int timeoutMs = 20000);
  // The exit code of a pontar that ends by itself.
  int WaitPontar(int timeoutMs = 20000);
  bool PontarRunning();
  // The process id of the running pontar, -1 when none runs.
  pid_t GetPontarPid() const { return m_nPontar; }
  // The process id of the running stand-in, -1 when none runs.
  pid_t GetCommsvrPid() const { return m_nCommsvr; }
  void StopCommsvr();

 private:
  // The binary with its arguments, in folder, its output and errors into
  // the two files: its pid, or -1.
  static pid_t Spawn(std::vector<std::string> words, const std::string& folder, const std::string& out,
                     const std::string& err);
  static int WaitExit(pid_t& pid, int timeoutMs);

  std::string m_strFolder;
  bool m_bCopied = false;
  pid_t m_nCommsvr = -1;
  pid_t m_nPontar = -1;
  int m_nPort = 0;
};
