// The timeline's right-click menu, built from the visible selected fragments: link their clips to
// an audio file, or free the links they have. Entries: {texto, activo, accion}.
import { enlazable } from './enlace.js';

export function menuLinea(m, tv, elegir) {
  const planos = [...(m.sel || [])].map((id) => m.plano(id)).filter((p) => p && m.visible(p));
  const clips = [...new Set(planos.map((p) => p.a))].sort((x, y) => x - y);
  const aEnlazar = clips.filter((a) => enlazable(m, a));
  const enlazados = clips.filter((a) => m.enlaceDe(a));
  const items = [];
  if (aEnlazar.length) {
    const buscando = aEnlazar.some((a) => m.enlazando.has(a));
    items.push({
      texto: buscando ? tv.buscandoAudio : aEnlazar.length > 1 ? tv.enlazarVarios(aEnlazar.length) : tv.enlazar,
      activo: m.enlazando.size === 0 && !m.alinear,
      accion: () => elegir(aEnlazar),
    });
  }
  if (enlazados.length) items.push({ texto: tv.quitarEnlace(enlazados.length), activo: true, accion: () => m.quitarEnlace(enlazados) });
  return items;
}
