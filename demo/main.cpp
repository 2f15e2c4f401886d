// Vantrel demo: until the demo scene exists this prints what the engine build holds.
#include <cstdio>

int main() {
  std::printf("Vantrel engine\n");
  return 0;
}
