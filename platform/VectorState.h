#pragma once

// Clears the upper halves of the AVX registers when the processor has them. Qt's settings
// code leaves them in use on the thread that reads Config.ini, and threads inherit that
// state; on Intel cores every later SSE instruction (LAME, SoX, libm are SSE code) then
// waits on the stale upper halves, which made LAME's set-up take ten times as long and
// slowed its encoding and the filters with it. Every thread of ours calls this first.
void ClearUpperVectorState();
