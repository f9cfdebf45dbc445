// Other cameras at the same moment as a fragment: per camera, its fragment that overlaps the
// subject most in real time (at least half a second), in camera order.
const MINIMO_S = 0.5;
const ESTADOS = new Set(['provisorio', 'listo']);

// `inicio[a]`: clip a's start on the real-time axis.
export function mismoMomento(datos, inicio, sujeto, camVisible = () => true) {
  const propia = datos.archivos[sujeto.a]?.c;
  const s0 = inicio[sujeto.a] + sujeto.i, s1 = inicio[sujeto.a] + sujeto.f;
  const mejor = new Map();
  for (const p of datos.planos) {
    const x = datos.archivos[p.a];
    if (!x || x.c === propia || !camVisible(x.c) || !ESTADOS.has(x.estado)) continue;
    const cruce = Math.min(s1, inicio[p.a] + p.f) - Math.max(s0, inicio[p.a] + p.i);
    if (cruce < MINIMO_S) continue;
    const antes = mejor.get(x.c);
    if (!antes || cruce > antes.cruce) mejor.set(x.c, { c: x.c, plano: p, cruce });
  }
  return [...mejor.values()].sort((a, b) => a.c - b.c);
}

// Where the hover shows the other camera: the subject's start, or the other's when later (seconds in its clip).
export function instanteAngulo(inicio, sujeto, otro) {
  const real = Math.max(inicio[sujeto.a] + sujeto.i, inicio[otro.a] + otro.i);
  return real - inicio[otro.a];
}
