// The cut-ready screen: what the cut holds, what was left out and why, the whole footage in
// recording order, the cut by camera and the contact sheet, whose shots open in the player.
import React, { useEffect, useMemo, useRef, useState } from "react";
import { key_label, modificador_primario, numero } from "../catalogo.js";
import * as motor from "../motor.js";
import { descripcion_plano, filas_material, grupos_hoja, minsec, planos_del_archivo, porcentajes_afuera, texto_motivo } from "../corte_listo.js";
import { ShotReviewPlayer } from "./planos.jsx";
import { sheet_loader } from "../hoja_carga.js";
import { TrustReportViewer } from "./informe.jsx";
import { textosAviso } from "../../mesa/lados.jsx";

// The microphone status card, from the state's `microfonos`: a folder neither there nor measured
// is said missing; once measured (or with files the engine left out) the synced files, those
// waiting for review and those left without the speech model, each in the review list's words.
export function MicrophoneCard({ microfonos: mi, t }) {
  if (!mi) return null;
  const revisar = Array.isArray(mi.revisar) ? mi.revisar : [];
  if (!mi.esta && !mi.medido) return <div className="tarjeta mic-estado" data-mic="no-esta"><p>{t.microfonosNoEsta(mi.carpeta)}</p></div>;
  if (!mi.medido && !revisar.length) return null;
  const sinc = Array.isArray(mi.sincronizados) ? mi.sincronizados : [];
  const sinModelo = revisar.filter((r) => r.c === "mic_sin_modelo");
  const otros = revisar.filter((r) => r.c !== "mic_sin_modelo");
  const lista = (l) => (
    <ul>{l.map((r, i) => {
      const a = textosAviso(t.mesa.revisar, { ...r, n: r.nombre ?? r.n });
      return <li key={i} data-codigo={r.c ?? ""}>{a ? <><b>{a[0]}</b> {a[1]}</> : `${r.nombre}: ${r.motivo}`}</li>;
    })}</ul>
  );
  return (
    <div className="tarjeta mic-estado" data-mic="medido">
      <b>{t.microfonos}</b>
      {mi.medido ? <p className={sinc.length ? "ok" : ""}>{t.microfonosSincronizados(sinc.length)}</p> : null}
      {sinc.length ? <p className="segundo">{sinc.join(" · ")}</p> : null}
      {otros.length ? <><p>{t.microfonosRevisar(otros.length)}</p>{lista(otros)}</> : null}
      {sinModelo.length ? <><p>{t.microfonosSinModelo(sinModelo.length)}</p>{lista(sinModelo)}</> : null}
      {mi.sin_voz > 0 ? <p>{t.microfonosSinVoz(mi.sin_voz)}</p> : null}
    </div>
  );
}

const COLORES = ["#e0a63a", "#4fa3d9", "#8fc460", "#d66b8f", "#9b7fd6", "#48c1b0", "#e07b4a", "#b8b8b8"];
export const color_camara = (camaras, nombre) => COLORES[Math.max(0, (camaras || []).findIndex((c) => c.nombre === nombre)) % COLORES.length];

const hojas = sheet_loader({ consultar: motor.engine_events, iniciar: motor.start_engine_job });

function duracion_corte(s) {
  if (s == null) return "";
  const m = Math.round(s / 60);
  return m >= 60 ? `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, "0")} min` : `${m} min`;
}
function horas_min(s, idioma) {
  const m = Math.max(1, Math.round(s / 60));
  const h = Math.floor(m / 60), resto = m % 60;
  return [h ? `${numero(h, idioma)} h` : "", resto || !h ? `${resto} min` : ""].filter(Boolean).join(" ");
}
const sin_extension = (n) => String(n || "").replace(/\.[^.]+$/, "");

// What the system did for this cut, in the order the screen says it.
function lo_que_hizo(estado, t) {
  const hizo = [];
  const hz = estado.hizo || {};
  if (hz.microfonos) hizo.push(t.hizo.microfonos(hz.microfonos));
  if (hz.discursos) hizo.push(t.hizo.discursos(hz.discursos));
  if (hz.camaras > 1) hizo.push(t.hizo.camaras(hz.camaras));
  if (estado.ajuste && estado.ajuste !== "recomendado") hizo.push(t.hizo.ajuste(t.afuera.ajustes[estado.ajuste] || estado.ajuste));
  if (estado.rescates) hizo.push(t.hizo.rescates(estado.rescates));
  hizo.push(t.hizo.local);
  return hizo;
}

// What was left out, by reason: the counts, the bar and each reason's share (a reason with
// rejected shots opens them in the sheet), and the time it took against the material's length.
function SeccionAfuera({ t, idioma, estado, filasAfuera, usados, fuera, rechazo_de, filtrarGrupo }) {
  const a = t.afuera;
  return (
    <section className="afuera" data-afuera="">
      <h3>{a.titulo}</h3>
      {estado.videos?.total != null && estado.videos?.en_corte != null
        ? <p className="cuentas">{a.cuentas(estado.videos.en_corte, estado.videos.total, usados, estado.fragmentos.revisados ?? usados + fuera)}</p> : null}
      <div className="barra-afuera" role="img" aria-label={a.barra(usados, fuera)}>
        <i className="dentro" style={{ flexGrow: usados }} /><i className="fuera" style={{ flexGrow: fuera }} />
      </div>
      <ul className="grupos-afuera">
        {filasAfuera.map((f) => {
          const nombre = a.cortos[f.grupo] || t.grupos[f.grupo] || f.grupo;
          const cuerpo = <><b>{nombre}</b> {numero(f.n, idioma)} · {f.pct} %</>;
          return (
            <li key={f.grupo} data-grupo={f.grupo}>
              {rechazo_de(f.grupo) ? <button className="enlace" title={a.ver(nombre)} onClick={() => filtrarGrupo(f.grupo)}>{cuerpo}</button> : <span>{cuerpo}</span>}
            </li>
          );
        })}
      </ul>
      {estado.material_s && estado.tiempo_s ? <p className="segundo">{a.tiempo(horas_min(estado.material_s, idioma), horas_min(estado.tiempo_s, idioma))}</p> : null}
    </section>
  );
}

// The material on the day's line (or the packed order), one row per camera, each shot a button.
function SeccionMaterial({ t, estado, material, abrirPlano }) {
  const h = t.hoja;
  return (
    <section className="material" data-material={material.empaquetado ? "empaquetado" : "dia"}>
      <h3>{h.material}</h3>
      <p className="segundo">{h.materialAyuda}</p>
      {material.filas.map((f) => (
        <div key={f.camara} className="fila-material">
          {material.filas.length > 1 ? <span className="rotulo-camara">{f.camara}</span> : null}
          <div className="pista">
            {f.tramos.map(({ plano: p, x0, x1 }) => (
              <button key={p.clave} className={`tramo${p.elegido ? " dentro" : ""}`} data-clave={p.clave} aria-label={p.archivo}
                title={`${p.archivo}\n${p.elegido ? h.elegido : descripcion_plano(p, t)}`}
                style={{ left: `${x0 * 100}%`, width: `${Math.max(0.2, (x1 - x0) * 100)}%`, background: p.elegido ? color_camara(estado.camaras, p.camara) : undefined }}
                onClick={() => abrirPlano(p.clave)} />
            ))}
          </div>
        </div>
      ))}
    </section>
  );
}

// The cut in order: each stretch in its camera's colour, the speeches marked, and the legend.
function SeccionEnOrden({ t, estado, tramos, totalTramos }) {
  return (
    <section className="en-orden">
      <h3>{t.enOrden}</h3>
      <div className="tira">
        {tramos.map((x, i) => (
          <i key={i} title={x.camara} style={{ width: `${((x.duracion_s || 0) / totalTramos) * 100}%`, background: color_camara(estado.camaras, x.camara), animationDelay: `${Math.min(900, 12 * i)}ms` }} />
        ))}
        {(estado.discursos_en || []).map((f, i) => <b key={`d${i}`} className="marca-discurso" title={t.discursoProtegido} style={{ left: `${f * 100}%` }} />)}
      </div>
      <ul className="leyenda" data-leyenda="">
        {[...new Set(tramos.map((x) => x.camara))].map((c) => (
          <li key={c} data-camara={c}><i className="muestra" style={{ background: color_camara(estado.camaras, c) }} />{c}</li>
        ))}
        {estado.discursos_en?.length ? <li data-discurso=""><i className="muestra discurso" />{t.discursoProtegido}</li> : null}
      </ul>
    </section>
  );
}

// The contact sheet: its tabs, the camera filter and the reason chip, and the shots by group.
function HojaContactos({ t, refHoja, planos, plana, grupos, pestana, setPestana, camara, setCamara, grupo, setGrupo, cuenta, camarasHoja, progreso, setAbierto }) {
  const h = t.hoja, a = t.afuera;
  const [ratio, setRatio] = useState(null);
  return (
    <section className="hoja-contactos" ref={refHoja}>
      <h3>{h.titulo}</h3>
      <div className="pestanas" role="radiogroup">
        {[["todos", () => true], ["elegidos", (p) => p.elegido], ["afuera", (p) => !p.elegido]].map(([k, f]) => (
          <button key={k} role="radio" aria-checked={pestana === k} data-pestana={k} className={`pestana${pestana === k ? " on" : ""}`}
            onClick={() => { setPestana(k); if (k !== "afuera") setGrupo(null); }}>{h[k]} <span className="n">{cuenta(f)}</span></button>
        ))}
        {camarasHoja.length > 1 ? (
          <select aria-label={h.camara} value={camara} onChange={(e) => setCamara(e.target.value)} data-filtro="camara">
            <option value="">{h.todasCamaras}</option>
            {camarasHoja.map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
        ) : null}
        {pestana === "afuera" && grupo ? (
          <button className="chip" data-quitar="" onClick={() => setGrupo(null)}>{a.cortos[grupo] || t.grupos[grupo] || grupo} · {a.quitar}</button>
        ) : null}
      </div>
      <p className="segundo ayuda-hoja">{progreso ? h.preparando(progreso.hecho, progreso.total) : h.ayuda[pestana]}</p>
      {!planos ? <p role="status"><span className="ruedita" /> {t.preparando}</p>
        : !plana.length ? <p className="vacio">{h.vacio}</p>
          : grupos.map((g, gi) => (
            <div key={gi} className="grupo-hoja">
              {g.titulo ? <h4>{g.titulo}</h4> : null}
              <div className="rejilla" style={{ "--ratio": ratio || 16 / 9 }}>
                {g.planos.map((p) => {
                  const motivo = p.elegido ? h.elegido : texto_motivo(p, t);
                  return (
                    <button key={p.clave} className={`plano${p.elegido ? " elegido" : " rechazado"}`} data-clave={p.clave}
                      aria-label={`${p.archivo} ${minsec(p.inicio)}–${minsec(p.fin)} ${motivo}`} onClick={() => setAbierto(p.clave)}>
                      {p.miniatura && motor.media_url(p.miniatura)
                        ? <img src={motor.media_url(p.miniatura)} alt="" onLoad={(e) => !ratio && e.currentTarget.naturalHeight && setRatio(e.currentTarget.naturalWidth / e.currentTarget.naturalHeight)} />
                        : <span className="vacia" />}
                      {p.elegido ? <span className="orden">{p.orden}</span> : <span className="no">×</span>}
                      {p.discurso ? <span className="insignia">{h.discurso}</span> : null}
                      <span className="pie-plano">{sin_extension(p.archivo)} · {minsec(p.fin - p.inicio)}</span>
                      {pestana === "todos" && !p.elegido ? <span className="motivo">{motivo}</span> : null}
                    </button>
                  );
                })}
              </div>
            </div>
          ))}
    </section>
  );
}

export function CutReadyScreen({ dir, estado, rec, t, idioma, seguimiento, exportar, volverMesa, lineaEspacio, abrirLiberar, medir }) {
  const [planos, setPlanos] = useState(null);
  const [pestana, setPestana] = useState("todos");
  const [camara, setCamara] = useState("");
  const [grupo, setGrupo] = useState(null);
  const [abierto, setAbierto] = useState(null);
  const [informe, setInforme] = useState(false);
  const [progreso, setProgreso] = useState(null);
  const [vez, setVez] = useState(0);
  const hojaRef = useRef(null);
  const ocupado = Boolean(rec && !rec.fin);
  const h = t.hoja;

  // An `armar` of this project ending well reads the sheet again.
  const armadoOk = rec?.comando === "armar" && rec.fin === "ok" ? rec.id : null;
  useEffect(() => {
    if (armadoOk) setVez((v) => v + 1);
  }, [armadoOk]);

  useEffect(() => {
    const manejar = (e) => {
      if (!e) return;
      if (e.tipo === "miniatura") setPlanos((l) => l && l.map((p) => (p.clave === e.clave ? { ...p, miniatura: e.imagen } : p)));
      else if (e.tipo === "progreso") setProgreso({ hecho: e.hecho, total: e.total });
      else if (e.tipo === "fin") setProgreso(null);
    };
    const dejar = hojas.cargar(dir, { manejar, poner: setPlanos, nuevo_id: () => seguimiento.nuevo_id("mini") });
    medir?.();
    return dejar;
  }, [dir, vez]);

  useEffect(() => {
    const tecla = (e) => {
      if (e.key === "Enter" && modificador_primario(e) && !abierto && !ocupado && !informe) {
        e.preventDefault();
        exportar();
      }
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  });

  const rechazo_de = (g) => (planos || []).some((p) => !p.elegido && p.grupo === g);
  const filtrarGrupo = (g) => {
    setPestana("afuera");
    setGrupo(g);
    const suave = !window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    hojaRef.current?.scrollIntoView?.({ behavior: suave ? "smooth" : "auto" });
  };
  const abrirPlano = (clave) => {
    setPestana("todos");
    setCamara("");
    setGrupo(null);
    setAbierto(clave);
  };
  const grupos = useMemo(() => (planos ? grupos_hoja(planos, { pestana, camara, grupo }, t) : []), [planos, pestana, camara, grupo, idioma]);
  const plana = grupos.flatMap((g) => g.planos);
  const camarasHoja = [...new Set((planos || []).map((p) => p.camara))];
  const cuenta = (p) => (planos || []).filter((x) => !camara || x.camara === camara).filter(p).length;
  const material = planos?.length ? filas_material(planos) : null;
  const hizo = lo_que_hizo(estado, t);
  const filasAfuera = estado.afuera && estado.fragmentos ? porcentajes_afuera(estado.afuera) : null;
  const fuera = filasAfuera ? filasAfuera.reduce((s, f) => s + f.n, 0) : 0;
  const usados = estado.fragmentos?.elegidos || 0;
  const nPlanos = rec?.resultado?.planos ?? estado.planos ?? 0;
  const tramos = estado.tramos || [];
  const totalTramos = tramos.reduce((s, x) => s + (x.duracion_s || 0), 0) || 1;
  const abiertoIdx = abierto ? plana.findIndex((p) => p.clave === abierto) : -1;
  const planoAbierto = abiertoIdx >= 0 ? plana[abiertoIdx] : null;
  const desc_de = (clave) => {
    const p = (planos || []).find((x) => x.clave === clave);
    if (!p) return "";
    return p.elegido ? h.enCorte : descripcion_plano(p, t);
  };

  return (
    <section className="pantalla corte" data-pantalla="revision">
      <header className="corte-cab">
        <div>
          <h2>{t.corteListo}</h2>
          <p className="resumen">{h.resumen(nPlanos, duracion_corte(estado.duracion_s), estado.discursos_enteros || 0)}</p>
          {lineaEspacio ? <button className="enlace chico" data-espacio="" title={lineaEspacio.tip} onClick={abrirLiberar}>{lineaEspacio.texto}</button> : null}
        </div>
      </header>
      <p className="hizo"><b>{t.hizo.titulo}:</b> {hizo.join(" · ")}</p>
      <MicrophoneCard microfonos={estado.microfonos} t={t} />
      <div className="tarjeta informe-tarjeta">
        <div><b>{t.informe.titulo}</b><div className="segundo">{t.informe.tarjeta}</div></div>
        <button className="boton gris chico" data-accion="ver-informe" onClick={() => setInforme(true)}>{t.informe.ver}</button>
      </div>
      {ocupado ? <p className="nota" role="status"><span className="ruedita" /> {rec.enCola ? t.estados.enCola ?? t.enEspera : `${Math.round((rec.global || 0) * 100)} %`}</p> : null}

      {filasAfuera ? <SeccionAfuera t={t} idioma={idioma} estado={estado} filasAfuera={filasAfuera} usados={usados} fuera={fuera} rechazo_de={rechazo_de} filtrarGrupo={filtrarGrupo} /> : null}

      {material ? <SeccionMaterial t={t} estado={estado} material={material} abrirPlano={abrirPlano} /> : null}

      {tramos.length ? <SeccionEnOrden t={t} estado={estado} tramos={tramos} totalTramos={totalTramos} /> : null}

      <HojaContactos t={t} refHoja={hojaRef} planos={planos} plana={plana} grupos={grupos} pestana={pestana} setPestana={setPestana} camara={camara} setCamara={setCamara}
        grupo={grupo} setGrupo={setGrupo} cuenta={cuenta} camarasHoja={camarasHoja} progreso={progreso} setAbierto={setAbierto} />

      <footer className="pie-corte">
        <span className="segundo">{t.nadaSeBorra}.</span>
        <button className="boton gris" data-accion="volver-mesa" onClick={volverMesa}>{t.volverMesa}</button>
        <button className="boton oro" data-accion="exportar" disabled={ocupado} title={ocupado ? h.ocupado : undefined} onClick={exportar}>
          {t.exportar} <kbd>{key_label("⌘↩", idioma)}</kbd></button>
      </footer>

      {planoAbierto ? (
        <ShotReviewPlayer key={planoAbierto.clave} dir={dir} plano={planoAbierto} t={t} seguimiento={seguimiento}
          descripcion={planoAbierto.elegido ? h.elegido : descripcion_plano(planoAbierto, t)} posicion={abiertoIdx} total={plana.length}
          hermanos={planos_del_archivo(planos, planoAbierto.ruta)} cerrar={() => setAbierto(null)}
          mover={(d) => setAbierto(plana[(abiertoIdx + d + plana.length) % plana.length].clave)}
          descripcionDe={desc_de} abrirClave={(k) => (plana.some((p) => p.clave === k) ? setAbierto(k) : abrirPlano(k))} />
      ) : null}
      {informe ? <TrustReportViewer dir={dir} idioma={idioma} t={t} cerrar={() => setInforme(false)} /> : null}
    </section>
  );
}
