// The menu heaps: a stack of at most four heaps over blocks the screens hand over. When a heap
// is full (or none is pushed) blocks come from the game heap and are listed with the level that
// asked, so that popping the level frees them too.
#pragma once

#include <cstddef>
#include <cstdint>

void menu_heap_push(void* block, uint32_t size);
void menu_heap_pop();
void* menu_heap_alloc(uint32_t size, uint32_t alignment);
void menu_heap_free(void* block);
// Asks once (no waiting); on failure logs the top heap's block list.
void* menu_heap_alloc_once(uint32_t size, uint32_t alignment);

// Tests: the top level (-1 with none pushed) and the number of listed game-heap blocks.
int menu_heap_top();
int menu_heap_overflow_count();
