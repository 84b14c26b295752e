// What an INI file holds beyond what its readers take.
//
// A reader lists what it reads: the keys of its sections, and the sections
// whose keys are names of the file's own (a host file's [HOSTS], say),
// every one of which is read. Check then walks the file (includes
// followed) and gives one line for each section that nothing reads, each
// key of a known section that nothing reads, and each section or key that
// stands a second time, since a lookup takes the first of a name and
// never sees the other. Names and keys compare without regard to case, as
// the lookups do.
#pragma once

#include <string>
#include <vector>

namespace COMM_IMPL {

class CIniKeyCheck {
 public:
  // A key read from a section; a key that ends in '*' stands for every
  // key it begins ("LOG_CLIENT*").
  void AddKey(const char* section, const char* key);
  // A section all of whose keys are read.
  void AddOpenSection(const char* section);

  // The lines for the file at path, which they call name:
  //   unknown section [S] of N
  //   unknown key K in [S] of N
  //   key K before the first section of N is not read
  //   section [S] of N stands again: only its first is read
  //   key K in [S] of N stands again: only its first is read
  // None for a file that cannot be opened.
  std::vector<std::string> Check(const char* path, const char* name) const;

 private:
  struct Section {
    std::string name;
    bool open = false;
    std::vector<std::string> keys;
  };
  Section& Find(const char* section);
  const Section* Known(const std::string& section) const;

  std::vector<Section> m_sections;
};

}  // namespace COMM_IMPL
