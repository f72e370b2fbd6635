/* Reset for a bare Cortex-M3: the vector table, .data copied from flash,
 * .bss cleared, main called, and the end told to QEMU by semihosting. */
#include <stdint.h>

extern uint32_t dataStart[], dataEnd[], dataLoad[], bssStart[], bssEnd[], stackTop[];
int main(void);
void resetHandler(void);
void exitQemu(int status);

__attribute__((section(".vectors"), used)) static void* const kVectors[] = {stackTop, (void*)resetHandler};

/* SYS_EXIT, with ADP_Stopped_ApplicationExit or ADP_Stopped_RunTimeErrorUnknown. */
void exitQemu(int status) {
  register uint32_t operation __asm__("r0") = 0x18;
  register uint32_t reason __asm__("r1") = status == 0 ? 0x20026 : 0x20023;
  __asm__ volatile("bkpt 0xAB" : : "r"(operation), "r"(reason) : "memory");
  for (;;) {
  }
}

void resetHandler(void) {
  for (uint32_t *from = dataLoad, *to = dataStart; to < dataEnd;) *to++ = *from++;
  for (uint32_t* to = bssStart; to < bssEnd;) *to++ = 0;
  exitQemu(main());
}
