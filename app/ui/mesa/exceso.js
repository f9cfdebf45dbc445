// How far a rejected fragment's measure went past its limit, in words.

// r: {medida, valor, limite, sentido}; t: {nombres: measure -> name, debajo(n, p), veces(n, r), mas(n, p)}.
export function textoExceso(r, t) {
  if (!r || !(r.limite > 0) || !(r.valor >= 0)) return '';
  const razon = r.valor / r.limite;
  const p = Math.round(Math.abs(1 - razon) * 100);
  const nombre = t.nombres[r.medida] ?? r.medida;
  if (r.sentido === 'menor' && p >= 1 && razon < 1) return t.debajo(nombre, p);
  if (razon >= 2) return t.veces(nombre, Math.round(razon));
  if (p >= 1 && razon > 1) return t.mas(nombre, p);
  return '';
}
