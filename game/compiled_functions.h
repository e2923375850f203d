// The title's compiled guest functions: the interrupt entry at $00:84EA and the routine at
// $80:84EE, each in the four width variants M0X0, M0X1, M1X0, M1X1.
#pragma once

struct CpuState;

int I_IRQ_M0X0(CpuState* cpu);
int I_IRQ_M0X1(CpuState* cpu);
int I_IRQ_M1X0(CpuState* cpu);
int I_IRQ_M1X1(CpuState* cpu);
int bank_80_84EE_M0X0(CpuState* cpu);
int bank_80_84EE_M0X1(CpuState* cpu);
int bank_80_84EE_M1X0(CpuState* cpu);
int bank_80_84EE_M1X1(CpuState* cpu);
