// Speeches panel, the parts without a page: the active speech, the microphone line, how a piece
// joined, the state of each other camera and the waveform bars of a row.

export const PENDIENTES = new Set(['sugerido', 'dudoso']);
export const COLOR_MIC = { verde: '#8FD6A5', ambar: '#E0B25C', gris: '#7d8a80' };
export const EVIDENCIAS = new Set(['aplausos', 'risas', 'brindis']);

export const pendientesDe = (lista) => lista.filter((d) => PENDIENTES.has(d.estado)).map((d) => d.id);

// The active speech: the one with `id`, else the first pending one, else the first.
export function discursoActivo(lista, id) {
  return lista.find((d) => d.id === id) ?? lista.find((d) => PENDIENTES.has(d.estado)) ?? lista[0] ?? null;
}

// What a key does while the panel holds the keys: an action, or null when the key goes on.
export function accionTecla(e, primario) {
  if (primario && !e.shiftKey && (e.key === 'z' || e.key === 'Z')) return 'deshacer';
  if (primario || e.altKey) return null;
  return { ArrowLeft: 'no', ArrowRight: 'si', ' ': 'espacio', ArrowUp: 'arriba', ArrowDown: 'abajo' }[e.key] ?? null;
}

// The microphone line: {parcial, con, total} when it covers some pieces (or clips) and not all,
// else {luz} with the speech's own state.
export function lineaMic(d) {
  const piezas = Array.isArray(d.piezas) && d.piezas.length ? d.piezas : null;
  const cubre = piezas
    ? piezas.map((p) => p.mic === true || p.mic === 'verde')
    : Object.values(d.mics ?? {}).map((v) => v === 'verde');
  const con = cubre.filter(Boolean).length;
  if (con >= 1 && con <= cubre.length - 1) return { parcial: true, con, total: cubre.length, piezas: Boolean(piezas) };
  return { parcial: false, luz: COLOR_MIC[d.mic] ? d.mic : 'gris' };
}

// The parts of a piece's line after its name, joined by ", ".
export function textoPieza(p, durClip, tx, decimal) {
  const partes = [];
  if (Number.isFinite(durClip) && durClip > 0) partes.push(tx.duracion(durClip));
  if (p.falta) partes.push(tx.falta);
  else if (p.por === 'usuario') partes.push(tx.elegiste);
  else if (p.regla === 'pegado') partes.push(tx.partido);
  else {
    let s = `${tx.solo}${p.antes === true ? tx.siguienteLoSigue : tx.sigueAnterior}`;
    if (Number.isFinite(p.hueco_s)) s += `${tx.tras}${p.hueco_s.toFixed(2).replace('.', decimal)} s`;
    partes.push(s);
  }
  partes.push(p.mic === true || p.mic === 'verde' ? tx.conMic : tx.audioCamara);
  return partes.join(', ');
}

// The other cameras of a speech present in the table, each `apilado`, `traido` or `fuera`.
export function estadosAngulos(datos, el, d) {
  const ids = new Set(datos.planos.map((p) => p.id));
  return (Array.isArray(d.angulos) ? d.angulos : [])
    .filter((g) => datos.archivos[g.a] && Array.isArray(g.ids) && g.ids.some((id) => ids.has(id)))
    .map((g) => {
      const elegido = g.ids.some((id) => el[id]);
      return { ...g, estado: !elegido ? 'fuera' : g.dentro ? 'apilado' : 'traido' };
    });
}

// The count after "Ángulos: ": the speech's own camera plus the stacked ones.
export const cuentaAngulos = (angulos) => 1 + angulos.filter((g) => g.estado === 'apilado').length;

export const ANCHO_ONDA = 300;
export const ALTO_ONDA = 22;

// The bars of a row's waveform: 100 slices of `dur` seconds over levels at ten a second.
export function barrasOnda(niveles, dur, rebanadas = 100) {
  if (!niveles || !(dur > 0)) return [];
  const barras = [];
  for (let k = 0; k < rebanadas; k++) {
    const a = Math.floor((k * dur * 10) / rebanadas);
    const b = Math.max(a + 1, Math.floor(((k + 1) * dur * 10) / rebanadas));
    let suma = 0;
    let n = 0;
    for (let i = a; i < b && i < niveles.length; i++, n++) suma += niveles[i];
    const nivel = n ? suma / n : 0;
    const alto = Math.max(1, (nivel / 255) * (ALTO_ONDA - 2));
    barras.push({ x: 3 * k + 0.5, y: (ALTO_ONDA - alto) / 2, alto });
  }
  return barras;
}

// Fill under a speech's sound, by microphone state (the bar colours are COLOR_MIC).
export const FONDO_MIC = { verde: '#1c3324', ambar: '#2e2617', gris: '#1d211d' };

// Microphone state of speech d for video path `ruta`: a hand-marked piece there with a microphone,
// else the speech's state for that path, else amber for a hand-marked speech with some microphone,
// else the speech's own.
export function micDeDiscurso(d, ruta) {
  if (Array.isArray(d.piezas) && d.piezas.some((p) => p.v === ruta && (p.mic === true || p.mic === 'verde'))) return 'verde';
  const propio = d.mics?.[ruta];
  if (COLOR_MIC[propio]) return propio;
  if (d.manual === true && d.mic !== 'gris') return 'ambar';
  return COLOR_MIC[d.mic] ? d.mic : 'gris';
}
