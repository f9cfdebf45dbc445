// Time saved on the table: 1.5 times the material less the seconds spent, rounded down.

const redondear = (s) => (s >= 3600 ? Math.floor(s / 1800) * 1800 : s >= 300 ? Math.floor(s / 300) * 300 : 0);

function sinRedondear(e) {
  if (!e || !(e.s >= 60) || !(e.mat > 0)) return 0;
  return Math.max(0, 1.5 * e.mat - e.s);
}

export const ahorroEstimado = (entrada) => redondear(sinRedondear(entrada));

export function ahorroTotal(entradas, carpetas) {
  let s = 0;
  for (const c of carpetas) s += sinRedondear(entradas?.[c]);
  return redondear(s);
}

export function textoAhorro(s) {
  if (s < 3600) return `${Math.round(s / 60)} min`;
  const h = Math.floor(s / 3600);
  const min = Math.round((s - h * 3600) / 60);
  return min === 0 ? `${h} h` : `${h} h ${min} min`;
}
