import { test } from "node:test";
import assert from "node:assert/strict";

// Two pages of one shell opened in the same millisecond: the tokens each asks the shell with (which
// it cancels across every page it serves) never meet, and stay whole numbers the shell reads.
test("dos páginas abiertas a la vez no comparten fichas", async () => {
  const reloj = Date.now;
  Date.now = () => 1_767_000_000_000;
  try {
    const a = await import("../src/fichas.js?pagina=a");
    const b = await import("../src/fichas.js?pagina=b");
    const de = (m) => Array.from({ length: 10000 }, () => m.nueva_ficha());
    const fa = de(a), fb = de(b);
    const en_a = new Set(fa);
    assert.equal(en_a.size, fa.length, "a page never repeats a token");
    assert.deepEqual(fb.filter((t) => en_a.has(t)), []);
    assert.ok([...fa, ...fb].every((t) => Number.isSafeInteger(t) && t > 0));
  } finally {
    Date.now = reloj;
  }
});
