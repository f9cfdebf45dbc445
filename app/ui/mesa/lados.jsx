// The side panels of the table: review notices, the transcript search and the camera clocks.
import React, { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { usarMesa } from "./usar.js";
import { Icono, tip, tipNombre, pulsable } from "./piezas.jsx";
import { irAClip, saltarA } from "./saltar.js";
import { indiceDicho, buscarDicho, recorteFrase } from "./dicho.js";
import { textoReloj } from "./clips.js";
import { textoDesfase, leerDesfase, camaraDeHora, horaElegida, lugarRelojes, pasoConFlecha } from "./relojes.js";
import { sinHoraPropia } from "./horas.js";

const letra = (m, c) => m.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c);
const REANALIZAR = new Set(["mic_volver_a_analizar", "mic_plano_reanalizar", "mic_sin_espacio", "mic_sin_modelo"]);

// A review notice's title and text from the catalogue section `tr` (`mesa.revisar`), given the
// entry itself (its file's name, and what the code tells of it); null for a code it lacks.
export function textosAviso(tr, av) {
  const c = tr.codigos[av.c];
  if (!c) return null;
  const [titulo, texto] = c;
  const motivo = tr.motivosEnlace?.[av.motivo] ?? av.motivo ?? "";
  return [titulo(av.n ?? "", av), typeof texto === "function" ? texto(av, motivo) : texto];
}

// The clip a notice jumps to (`a`, null for none): its own clip (by index, or by path; `propio`),
// else its camera's earliest clip.
export function destinoAviso(datos, av) {
  if (Number.isInteger(av.a) && datos.archivos[av.a]) return { a: av.a, propio: true };
  if (typeof av.clip === "string") {
    const a = datos.archivos.findIndex((x) => x.ruta === av.clip);
    if (a >= 0) return { a, propio: true };
  }
  let mejor = null;
  if (Number.isInteger(av.cam))
    datos.archivos.forEach((x, a) => { if (x.c === av.cam && (mejor === null || x.t < datos.archivos[mejor].t)) mejor = a; });
  return { a: mejor, propio: false };
}

export function PanelRevisar({ m, t, alAnalizar }) {
  const tr = t.mesa.revisar;
  if (!m.revisarAbierto) return null;
  const avisos = m.datos.revisar;
  return (
    <aside id="revisarPanel" className="m-lado" aria-labelledby="revisarTitulo">
      <div className="m-cabeza">
        <h2 id="revisarTitulo">{tr.titulo}{avisos.length ? <small>{tr.avisos(avisos.length)}</small> : null}</h2>
        <button type="button" className="m-boton" {...tipNombre(tr.cerrar)} onClick={() => m.verRevisar(false)}><Icono n="cruz" /></button>
      </div>
      {avisos.length ? avisos.map((av, i) => {
        const [titulo, texto] = textosAviso(tr, av);
        const { a, propio } = destinoAviso(m.datos, av);
        const props = a === null ? {} : { ...pulsable(() => irAClip(m, a, m.ui.ancho)), ...tip(propio ? tr.irClip : tr.irCamara) };
        return (
          <div key={i} className="m-aviso" data-codigo={av.c} {...props}>
            <Icono n={av.c.startsWith("mic") ? "micNo" : av.c === "hora_dudosa" ? "reloj" : "alerta"} />
            <div><b>{titulo}</b><p>{texto}</p>
              {REANALIZAR.has(av.c) && alAnalizar ? (
                <button type="button" className="boton chico" {...tip(tr.tipVolver)}
                  onClick={(e) => { e.stopPropagation(); alAnalizar(); }} onKeyDown={(e) => e.stopPropagation()}>{tr.volver}</button>
              ) : null}
            </div>
          </div>
        );
      }) : <p className="nota">{tr.nada}</p>}
    </aside>
  );
}

// The engine's answer is kept on the model with the revision it was read at.
const enCurso = (m) => m.datos.archivos.some((x) => x.estado === "cola" || x.estado === "analizando");

export function PanelBuscar({ m, t, idioma, cargar, alAnalizar }) {
  const tb = t.mesa.buscar;
  const campo = useRef(null);
  const [estado, setEstado] = useState("lista");
  const [vez, setVez] = useState(0);
  m.buscar = m.buscar || { dicho: null, rev: null, q: "", activo: 0 };
  const b = m.buscar;
  useEffect(() => {
    m.ui = m.ui || {};
    m.ui.alBuscar = () => {
      m.verBuscar(true);
      requestAnimationFrame(() => { campo.current?.focus(); campo.current?.select(); });
    };
    return () => { m.ui.alBuscar = () => {}; };
  }, [m]);
  const abierto = m.buscarAbierto;
  useEffect(() => {
    if (!abierto) return;
    if (b.dicho && !b.dicho.incompleto && (!enCurso(m) || b.rev === m.datos.rev)) return;
    const rev = m.datos.rev;
    setEstado(b.dicho ? "lista" : "cargando");
    cargar().then((d) => { b.dicho = d; b.rev = rev; setEstado("lista"); m.avisar(); })
      .catch(() => setEstado(b.dicho ? "lista" : "fallo"));
  }, [abierto, vez, m.datos.rev]);
  const indice = useMemo(() => (b.dicho ? indiceDicho(b.dicho, m.datos.archivos) : null), [b.dicho, m.datos.archivos]);
  if (!abierto) return null;
  const sinNada = b.dicho && b.dicho.camaras === "no" && !b.dicho.fuentes.some((f) => f.k === "mic");
  const r = indice ? buscarDicho(indice, b.q) : null;
  const saltar = (res, reproducir = true) => res.destino?.clip != null && saltarA(m, res.destino.clip, res.destino.off, m.ui.ancho, reproducir);
  return (
    <aside id="buscarPanel" className="m-lado" aria-labelledby="buscarTitulo">
      <div className="m-cabeza">
        <h2 id="buscarTitulo">{tb.titulo}</h2>
        <button type="button" className="m-boton" {...tipNombre(tb.cerrar)} onClick={() => m.verBuscar(false)}><Icono n="cruz" /></button>
      </div>
      <input ref={campo} id="buscarCampo" type="search" spellCheck={false} placeholder={tb.placeholder} value={b.q} disabled={Boolean(sinNada)}
        onChange={(e) => { b.q = e.target.value; b.activo = 0; m.avisar(); }}
        onKeyDown={(e) => {
          e.stopPropagation();
          // The keys act on the words in the field now, which may be newer than the list drawn.
          const r = indice ? buscarDicho(indice, b.q) : null;
          if (e.key === "Escape") { if (b.q) { b.q = ""; m.avisar(); } else m.verBuscar(false); }
          else if (e.key === "Enter" && r?.resultados[b.activo]) saltar(r.resultados[b.activo]);
          else if (e.key === "ArrowDown" && r?.resultados.length) { b.activo = Math.min(r.resultados.length - 1, b.activo + 1); saltar(r.resultados[b.activo], false); }
          else if (e.key === "ArrowUp" && r?.resultados.length) { b.activo = Math.max(0, b.activo - 1); saltar(r.resultados[b.activo], false); }
        }} />
      <div className="m-estado-busca" role="status">
        {estado === "cargando" ? tb.leyendo : estado === "fallo" ? (
          <>{tb.fallo} <button type="button" className="boton chico" onClick={() => setVez(vez + 1)}>{tb.reintentar}</button></>
        ) : sinNada ? null : [b.dicho?.camaras === "no" ? tb.soloMic : "", enCurso(m) && b.dicho?.camaras === "si" ? tb.transcritos(b.dicho.videos_transcritos ?? 0, m.datos.archivos.length) : ""].filter(Boolean).join(" ")}
        {r && r.total ? <span className="m-cuenta">{tb.cuenta(r.total, r.destinos)}</span> : null}
        {r && r.total > 200 ? <span className="m-primeros">{tb.primeros(r.total)}</span> : null}
      </div>
      <div className="m-resultados">
        {sinNada ? (
          <div className="m-vacio"><b>{tb.sinTranscripcion[0]}</b><p>{tb.sinTranscripcion[1]}</p>
            {alAnalizar ? <button type="button" className="boton" onClick={alAnalizar}>{t.mesa.revisar.volver}</button> : null}</div>
        ) : !r ? null : r.corto ? <p className="nota">{tb.ayuda}</p> : !r.total ? (
          <div className="m-vacio"><b>{tb.nada(b.q)}</b><p>{tb.nadaTexto}</p></div>
        ) : r.resultados.map((res, i) => {
          const x = res.destino?.clip != null ? m.datos.archivos[res.destino.clip] : null;
          const fuera = !x || x.estado === "falta" || x.estado === "cola";
          const s = recorteFrase(res.texto, res.desde, res.hasta);
          const fuente = indice.fuentes[res.fuente];
          return (
            <div key={i} className={`m-resultado${i === b.activo ? " on" : ""}${fuera ? " tenue" : ""}`} data-resultado={i}
              {...(fuera ? {} : { ...pulsable(() => { b.activo = i; saltar(res); }), ...tip(tb.irTip) })}>
              <q className="m-frase">{s.antes}{s.previo}<mark>{s.marca}</mark>{s.posterior}{s.despues}</q>
              <span className="m-meta">{x ? x.n : fuente.n} · {textoReloj(res.destino?.off ?? res.inicio ?? 0)}
                {res.dudosa ? <span className="m-bandera">{tb.pocoClaro}</span> : null}
                {res.destino && res.destino.clip != null && !res.destino.exacto ? <span className="m-bandera">{tb.aproximada}</span> : null}
                {!x ? <span className="m-bandera">{res.hora != null ? tb.sinVideo : tb.sinUbicar}</span> : null}
                {x && fuera ? <span className="m-bandera">{tb.noConectado}</span> : null}</span>
              <span className="m-fuentes">{res.fuentes.map((f) => {
                const q = indice.fuentes[f];
                return <span key={f} className="m-fuente" data-fuente={q.k}>{q.k === "mic" ? tb.microfono(q.n) : t.mesa.visor.camara(letra(m, m.datos.archivos[q.clip]?.c ?? 0))}</span>;
              })}</span>
            </div>
          );
        })}
      </div>
    </aside>
  );
}

// The clocks panel: shown only in the real-time sequence.
export function PanelRelojes(props) {
  const { m } = props;
  if (!m.relojesAbierto || m.vista !== "hora") return null;
  return <CajaRelojes {...props} />;
}

// The panel placed over the timeline canvas `lienzo()`, again when the window changes size.
function CajaRelojes({ m, t, idioma, lienzo = () => null }) {
  const tr = t.mesa.relojes;
  const caja = useRef(null);
  const [lugar, setLugar] = useState(null);
  const colocar = () => {
    const tl = lienzo();
    if (!tl || !caja.current) return;
    const r = caja.current.getBoundingClientRect();
    const l = lugarRelojes(tl.getBoundingClientRect(), { ancho: r.width, alto: r.height }, { ancho: window.innerWidth });
    setLugar((x) => (x && x.x === l.x && x.y === l.y && x.ancho === l.ancho ? x : l));
  };
  const colocarRef = useRef(colocar);
  colocarRef.current = colocar;
  useLayoutEffect(colocar);
  useEffect(() => {
    const otra = () => colocarRef.current();
    const medir = new ResizeObserver(otra);
    medir.observe(caja.current);
    if (lienzo()) medir.observe(lienzo());
    window.addEventListener("resize", otra);
    return () => {
      medir.disconnect();
      window.removeEventListener("resize", otra);
    };
  }, []);
  const ref = camaraDeHora(m.datos, m.refCam);
  const cerrar = () => { m.relojesAbierto = false; m.avisar(); };
  return (
    <aside id="relojes" ref={caja} className="m-relojes" style={lugar ? { left: lugar.x, top: lugar.y, maxWidth: lugar.ancho, boxSizing: "border-box", transform: "none" } : undefined}
      onKeyDown={(e) => { if (e.key === "Escape") { e.stopPropagation(); cerrar(); } }}>
      <div className="m-cabeza-lado">
        <h2>{tr.titulo}</h2>
        <button type="button" id="relojesCerrar" className="m-boton" {...tipNombre(tr.cerrar)} onClick={cerrar}><Icono n="cruz" /></button>
      </div>
      <p className="nota">{tr.nota(letra(m, ref))}
        {horaElegida(m.datos, m.refCam) ? (
          <> <button type="button" id="horaAuto" className="boton chico gris" disabled={Boolean(m.horaAuto)} {...tip(tr.tipAuto)}
            onClick={() => m.pedirHoraAuto()}>{tr.volverAuto}</button></>
        ) : null}
      </p>
      {m.datos.camaras.map((cam, c) => (
        <FilaReloj key={c} m={m} c={c} t={t} idioma={idioma} fija={c === ref} />
      ))}
      <div className="m-fila-reloj m-trans">
        <div><b>{tr.ninguna}</b><p className="nota">{tr.ningunaTexto}</p></div>
        <button type="button" id="reglaTrans" role="switch" aria-checked={Boolean(m.reglaTrans)} aria-label={tr.ninguna}
          className={`m-interruptor${m.reglaTrans ? " on" : ""}`} onClick={() => { m.reglaTrans = !m.reglaTrans; m.avisar(); }} />
      </div>
    </aside>
  );
}

function FilaReloj({ m, c, t, idioma, fija }) {
  const tr = t.mesa.relojes;
  const [escrito, setEscrito] = useState(null);
  const [mal, setMal] = useState(false);
  const mostrado = textoDesfase(m.ajusteCam[c] ?? 0, idioma);
  const cuadro = 1 / (m.datos.archivos.find((x) => x.c === c)?.tec?.fps || 25);
  // A press starts a drag; released without moving more than 3 px it only focuses the field.
  const bajar = (e) => {
    const el = e.currentTarget;
    if (fija || document.activeElement === el) return;
    e.preventDefault();
    const x0 = e.clientX, s0 = m.ajusteCam[c] ?? 0;
    let movido = false;
    const mover = (ev) => {
      const d = ev.clientX - x0;
      if (!movido && Math.abs(d) <= 3) return;
      movido = true;
      m.correrReloj(c, s0 + Math.round(d) * (ev.shiftKey ? 1 : cuadro));
    };
    const soltar = () => {
      window.removeEventListener("pointermove", mover);
      window.removeEventListener("pointerup", soltar);
      if (movido) m.relojAMano(c, m.ajusteCam[c], s0);
      else { el.focus(); el.select(); }
    };
    window.addEventListener("pointermove", mover);
    window.addEventListener("pointerup", soltar);
  };
  // A step button: a frame of this camera, or seconds.
  const paso = (n) => {
    const s0 = m.ajusteCam[c] ?? 0;
    m.relojAMano(c, Math.round((s0 + (n === "+f" ? cuadro : n === "-f" ? -cuadro : n)) * 1000) / 1000);
  };
  const botonesPaso = (lista) => lista.map(([texto, ayuda, n]) => (
    <button key={texto} type="button" className="boton chico gris" data-paso={n} disabled={fija} {...tip(fija ? tr.fija : ayuda)}
      onClick={() => paso(n)}>{texto}</button>
  ));
  const aplicarTexto = () => {
    if (escrito === null || escrito === mostrado) { setEscrito(null); return; }
    const s = leerDesfase(escrito);
    if (s === null) { setMal(true); return; }
    setEscrito(null);
    m.relojAMano(c, s);
  };
  return (
    <>
    <div className="m-fila-reloj" data-camara={c}>
      <b>{t.mesa.visor.camara(letra(m, c))}</b>
      <button type="button" className={`m-boton${fija ? " on" : ""}`} data-hora={c} aria-pressed={fija} {...tipNombre(tr.horaCorrecta)}
        onClick={() => m.elegirHora(c)}><Icono n="reloj" /></button>
      {botonesPaso(tr.pasos.slice(0, 3))}
      <input className={`m-campo-reloj${mal ? " m-mal" : ""}`} readOnly={fija} aria-invalid={mal}
        {...tip(fija ? tr.fija : tr.campo)} value={escrito ?? mostrado}
        onChange={(e) => { setEscrito(e.target.value); setMal(false); }}
        onKeyDown={(e) => {
          e.stopPropagation();
          const n = pasoConFlecha(e, fija || (escrito !== null && escrito !== mostrado));
          if (e.key === "Enter") aplicarTexto();
          else if (e.key === "Escape") { setEscrito(null); setMal(false); e.target.blur(); }
          else if (n !== null) { e.preventDefault(); setEscrito(null); setMal(false); paso(n); }
        }}
        onBlur={aplicarTexto} onPointerDown={bajar} />
      {botonesPaso(tr.pasos.slice(3))}
      {mal ? <span className="m-pista-reloj">{tr.pista}</span> : null}
    </div>
    {sinHoraPropia(m.datos, c) ? <p className="m-sin-hora" data-sin-hora={c}>{tr.sinHora(letra(m, c))}</p> : null}
    </>
  );
}
