// The timeline's right-click menu, built from the visible selected fragments: turn their clips
// into speeches or back, link their clips to an audio file, or free the links they have.
// Entries: {texto, activo, accion}.
import { enlazable } from './enlace.js';
import { cuentaDentro } from './modelo.js';

const TERMINADOS = new Set(['listo', 'falta']);

// What changing to speech can do for clips `archivos` of fragments `planos`: the clips that can
// be marked, whether marking may go (`puede`), the speeches that hold some clip (`regs`) and
// whether they may be removed (`quitar`).
export function cambioADiscurso(m, archivos, planos = []) {
  const lista = m.datos.discursos.filter(cuentaDentro);
  const de = (a) => lista.find((d) => (d.archivos ?? []).includes(a));
  const libres = archivos.filter((a) => !de(a));
  const marcables = libres.filter((a) => TERMINADOS.has(m.datos.archivos[a]?.estado));
  const enDiscurso = archivos.filter((a) => de(a));
  const regs = [...new Set(enDiscurso.map(de))];
  return {
    marcables,
    otros: libres,
    puede: marcables.length > 0 && !planos.some((p) => p.h === true && !de(p.a)),
    regs,
    quitar: enDiscurso.length > 0 && enDiscurso.every((a) => TERMINADOS.has(m.datos.archivos[a]?.estado)),
  };
}

// The speech entries for clips `archivos`: "cambiar" and "quitar", each shown or not.
export function entradasDiscurso(m, archivos, planos, tv) {
  const c = cambioADiscurso(m, archivos, planos);
  const enVuelo = m.marcando.size > 0 || m.quitando.size > 0;
  const items = [];
  if (c.otros.length || !c.regs.length) {
    const cambiando = c.marcables.some((a) => m.marcando.has(a));
    items.push({ clave: 'cambiar', texto: cambiando ? tv.cambiandoDiscurso : tv.cambiarDiscurso(c.marcables.length),
      activo: c.puede && !enVuelo, accion: () => m.cambiarADiscurso(c.marcables) });
  }
  if (c.regs.length) {
    const todos = [...new Set(c.regs.flatMap((d) => d.archivos ?? []))];
    const quitando = todos.some((a) => m.quitando.has(a));
    items.push({ clave: 'quitar', texto: quitando ? tv.quitandoDiscursos : tv.quitarDiscursos(c.regs.length),
      activo: c.quitar && !enVuelo, accion: () => m.quitarDiscursosDe(todos) });
  }
  return items;
}

export function menuLinea(m, tv, elegir) {
  const planos = [...(m.sel || [])].map((id) => m.plano(id)).filter((p) => p && m.visible(p));
  const clips = [...new Set(planos.map((p) => p.a))].sort((x, y) => x - y);
  const aEnlazar = clips.filter((a) => enlazable(m, a));
  const enlazados = clips.filter((a) => m.enlaceDe(a));
  const items = clips.length ? entradasDiscurso(m, clips, planos, tv) : [];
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
