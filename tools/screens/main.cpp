// Draws the pictures of the installer's screens into a directory
// (docs/screens), each from a real run of the installer on a
// pseudo-terminal: setupkit_screens DIRECTORY.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "harness/pty_run.h"
#include "screens/shots.h"
#include "screens/svg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: setupkit_screens DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  for (const screens::Shot& shot : screens::shots()) {
    const std::string path = directory + "/" + shot.name + ".svg";
    try {
      const std::string svg = screens::to_svg(shot.take(), shot.title);
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << svg;
      file.close();
      if (!file) throw std::runtime_error("cannot write " + path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "setupkit_screens: %s: %s\n", shot.name.c_str(), e.what());
      return 1;
    }
    std::printf("drew %s\n", path.c_str());
  }
  // The harness reports its own troubles (typing that blocks, say) on
  // standard error.
  return harness::trouble_count() > 0 ? 1 : 0;
}
