// The best of `veces` runs of f(i), in milliseconds.
export function medir(f, veces) {
  let mejor = Infinity;
  for (let i = 0; i < veces; i++) {
    const t = process.hrtime.bigint();
    f(i);
    mejor = Math.min(mejor, Number(process.hrtime.bigint() - t) / 1e6);
  }
  return mejor;
}
