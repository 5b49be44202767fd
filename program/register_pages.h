#pragma once
// The program's pages: called once before the frame is created, registers
// the factories of every page module the program was built with.

void RegisterProgramPages();
