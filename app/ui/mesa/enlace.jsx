// Linking audio on the table: the file choice, the notices over the timeline while a change is
// in flight or a link failed, and the hand alignment with its two waves.
import React, { useEffect, useRef } from "react";
import { tip } from "./piezas.jsx";
import { textosAviso } from "./lados.jsx";
import { saltarA } from "./saltar.js";
import { opcionesAudio, textoAviso, siguienteFallo, textoCorrido, nombreArchivo, fpsDe } from "./enlace.js";

// The system file dialog for the audio of clips `archivos`; a failing dialog counts as cancelled.
export async function elegirAudio(m, archivos, t) {
  const tv = t.mesa.visor;
  const ruta = await window.quelmora?.invoke("plugin:dialog|open", { options: opcionesAudio(m.datos, tv.elegirAudio, tv.filtroAudio) })
    .catch(() => null);
  const elegido = Array.isArray(ruta) ? ruta[0] : ruta;
  if (typeof elegido === "string" && elegido) await m.enlazarAudio(archivos, elegido);
}

export function TrabajoEnCurso({ m, t }) {
  const ta = t.mesa.alinear;
  const tv = t.mesa.visor;
  const [titulo, texto] = m.marcando?.size ? ta.buscandoMic : m.quitando?.size ? ta.quitando
    : m.enlazando.size ? [tv.buscandoArchivo, tv.archivoLargo] : [null, null];
  if (!titulo) return null;
  return <div id="tlTrabajo" className="m-aviso-linea" role="status"><span className="ruedita" /><b>{titulo}</b><span>{texto}</span></div>;
}

// The links the engine says the cut cannot use, told where the link is made: the first one in
// full, then how many more; "Cerrar" puts the notice away until the next answer.
export function AvisoInutiles({ m, t }) {
  const l = m.enlacesInutiles ?? [];
  if (!l.length || m.enlaceFallido || m.alinear || m.enlazando.size) return null;
  const [titulo, texto] = textosAviso(t.mesa.revisar, l[0]) ?? [l[0].n, l[0].motivo];
  const mas = l[0].c === "enlace_inutil" ? (l.find((x) => x.c === "enlaces_inutiles")?.cuantos ?? l.length) - 1 : 0;
  return (
    <div id="tlInutiles" className="m-aviso-linea" role="alert" data-codigo={l[0].c}>
      <span><b>{titulo}</b> {texto}{mas > 0 ? t.mesa.visor.quedan(mas) : ""}</span>
      <button type="button" className="boton chico gris" onClick={() => { m.enlacesInutiles = []; m.avisar(); }}>{t.mesa.visor.cerrar}</button>
    </div>
  );
}

export function AvisoEnlace({ m, t }) {
  const f = m.enlaceFallido;
  const tv = t.mesa.visor;
  if (!f || m.alinear || m.enlazando.size) return null;
  const otro = f.error || !f.clips?.length;
  const cerrar = () => { m.enlaceFallido = siguienteFallo(f); m.avisar(); };
  const alinear = () => m.alinearAMano((a) => {
    const p = m.datos.planos.filter((q) => q.a === a).sort((x, y) => x.i - y.i)[0];
    saltarA(m, a, p ? p.i : 0, m.ui?.ancho, false);
  });
  const elegirOtro = () => {
    const clips = f.archivos ?? [];
    m.enlaceFallido = null;
    m.avisar();
    elegirAudio(m, clips, t);
  };
  return (
    <div id="tlEnlace" className="m-aviso-linea" role="alert">
      <span>{textoAviso(f, m.datos.archivos, tv)}</span>
      <button type="button" className="boton chico gris" onClick={cerrar}>{tv.cerrar}</button>
      {otro ? <button type="button" className="boton chico oro" onClick={elegirOtro}>{tv.otroArchivo}</button>
        : <button type="button" className="boton chico oro" onClick={alinear}>{tv.alinearAMano}</button>}
    </div>
  );
}

// Bars of the two waves around the player's time, every 3 px.
function dibujarOndas(lienzo, al, centro) {
  const r = window.devicePixelRatio || 1;
  const w = Math.round(lienzo.clientWidth * r);
  const h = Math.round(lienzo.clientHeight * r);
  if (lienzo.width !== w) lienzo.width = w;
  if (lienzo.height !== h) lienzo.height = h;
  const g = lienzo.getContext("2d");
  g.clearRect(0, 0, w, h);
  const o = al.ondas;
  const mitad = h / 2;
  if (o) {
    const sr = o.sr > 0 ? o.sr : 100;
    const columnas = Math.floor(lienzo.clientWidth / 3);
    const paso = 6 / Math.max(1, columnas);
    const mayor = (lista, t0, t1) => {
      let v = 0;
      for (let i = Math.max(0, Math.floor(t0 * sr)); i <= Math.floor(t1 * sr) && i < lista.length; i++) v = Math.max(v, lista[i]);
      return v;
    };
    for (let k = 0; k < columnas; k++) {
      const tc = centro - 3 + k * paso;
      const x = k * 3 * r;
      const vc = mayor(o.cam, tc, tc + paso);
      const ta = tc + al.pos - (o.desde_s ?? 0);
      const va = mayor(o.audio, ta, ta + paso);
      const alto = (v) => Math.max(r, (v / 100) * (mitad - 6 * r));
      g.fillStyle = "#8FD6A5";
      g.fillRect(x, mitad / 2 - alto(vc) / 2, 2 * r, alto(vc));
      g.fillStyle = "#CFEEDB";
      g.fillRect(x, mitad + mitad / 2 - alto(va) / 2, 2 * r, alto(va));
    }
  }
  g.fillStyle = "rgba(255,255,255,0.55)";
  g.fillRect(Math.round(w / 2), 0, r, h);
  g.fillStyle = "rgba(255,255,255,0.12)";
  g.fillRect(0, Math.round(mitad), w, r);
}

export function AlinearAMano({ m, t, idioma }) {
  const ta = t.mesa.alinear;
  const lienzo = useRef(null);
  const al = m.alinear;
  useEffect(() => {
    if (!al) return undefined;
    let h = 0;
    const cuadro = () => {
      const v = m.ui?.visor;
      const centro = v?.clipActual?.() === al.a ? v.tiempoEnClip?.() ?? 0 : 0;
      if (lienzo.current) dibujarOndas(lienzo.current, m.alinear ?? al, centro);
      h = requestAnimationFrame(cuadro);
    };
    h = requestAnimationFrame(cuadro);
    const tecla = (e) => {
      if (e.metaKey || e.ctrlKey || e.target.closest?.("input, textarea, [contenteditable]")) return;
      if (e.key === "ArrowLeft" || e.key === "ArrowRight") m.correrAlineado((e.key === "ArrowLeft" ? -1 : 1) * (e.shiftKey ? 10 : 1));
      else if (e.key === "Escape") m.cerrarAlineado();
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", tecla, true);
    return () => {
      cancelAnimationFrame(h);
      window.removeEventListener("keydown", tecla, true);
    };
  }, [al, m]);
  if (!al) return null;
  const x = m.datos.archivos[al.a];
  return (
    <div className="m-alinear">
      <div className="m-alinear-cabeza"><b>{ta.titulo(nombreArchivo(al.ruta), x?.n ?? "")}</b>
        <span className="m-corrido">{textoCorrido(al, fpsDe(x), idioma, ta)}</span></div>
      <div className="m-ondas">
        <canvas ref={lienzo} />
        <span className="m-onda-cam">{ta.camara}</span><span className="m-onda-audio">{ta.audio}</span>
        {!al.ondas ? <span className="m-onda-nota">{al.sinOndas ? ta.sinOndas : ta.cargando}</span> : null}
      </div>
      <div className="m-grupo">
        {ta.pasos.map(([texto, ayuda, n]) => (
          <button key={texto} type="button" className="boton chico gris" {...tip(ayuda)} onClick={() => m.correrAlineado(n)}>{texto}</button>
        ))}
        <span className="m-separador" />
        <button type="button" className="boton chico gris" {...tip(ta.tipCancelar)} onClick={() => m.cerrarAlineado()}>{ta.cancelar}</button>
        <button type="button" className="boton chico oro" onClick={() => m.usarAlineado()}>{ta.usar}</button>
      </div>
    </div>
  );
}
