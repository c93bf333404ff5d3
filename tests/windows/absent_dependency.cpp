// A DLL that the missing-dependency variant of the stand-in imports from and
// that is never put beside it: loading that variant fails with error 126.
extern "C" __declspec(dllexport) int tavrix_absent_dependency() { return 1; }
