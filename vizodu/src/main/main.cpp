// vlm_vizodu: the cabinet front end.
#include "vizodu/src/main/shell/shell.h"

int main(int, char**) { return vlm_vizodu::user_main(); }
