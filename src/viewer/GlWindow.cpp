#include "viewer/GlWindow.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "viewer/Screenshot.h"

namespace {
// freeglut's bitmap fonts are fixed; Helvetica 18 is the nearest to an 18-pixel bold sans-serif,
// drawn twice a pixel apart to make it bold.
void* const TextFont = GLUT_BITMAP_HELVETICA_18;
constexpr int LineHeight = 22;
constexpr int TextTop = 32;  // the first line's top
constexpr int Ascent = 18;   // from a line's top to its baseline
}  // namespace

bool GlWindow::InitToolkit(const char* programName, int& screenWidth, int& screenHeight)
{
    // The probe stays connected until freeglut is: a server left without clients resets, and
    // refuses connections while it does.
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        return false;
    int argc = 1;
    char* argv[] = {const_cast<char*>(programName), nullptr};
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    screenWidth = glutGet(GLUT_SCREEN_WIDTH);
    screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
    XCloseDisplay(probe);
    return true;
}

GlWindow::GlWindow(Viewer& v) : viewer(v), reportRate(std::getenv("BLOCKVIEW_FPS") != nullptr) {}

GlWindow::~GlWindow()
{
    if (window) {
        if (fontBase)
            glDeleteLists(fontBase, 96);
        glutDestroyWindow(window);
        glutMainLoopEvent();
    }
}

std::string GlWindow::Open(int width, int height)
{
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(width, height);
    window = glutCreateWindow("Blockview");
    if (window <= 0) {
        window = 0;
        return "Window Creation Error.";
    }
    if (!glGetString(GL_VERSION))
        return "Can't Activate The GL Rendering Context.";
    SetUpGl();

    glutDisplayFuncUcall([](void*) {}, nullptr);
    glutReshapeFuncUcall([](int w, int h, void* self) { static_cast<GlWindow*>(self)->Reshape(w, h); }, this);
    glutKeyboardFuncUcall(
        [](unsigned char k, int, int, void* self) { static_cast<GlWindow*>(self)->viewer.KeyDown(k); }, this);
    glutKeyboardUpFuncUcall(
        [](unsigned char k, int, int, void* self) { static_cast<GlWindow*>(self)->viewer.KeyUp(k); }, this);
    static const auto arrow = [](int key) {
        switch (key) {
        case GLUT_KEY_UP:
            return int(Viewer::ArrowUp);
        case GLUT_KEY_DOWN:
            return int(Viewer::ArrowDown);
        case GLUT_KEY_LEFT:
            return int(Viewer::ArrowLeft);
        case GLUT_KEY_RIGHT:
            return int(Viewer::ArrowRight);
        default:
            return 0;
        }
    };
    glutSpecialFuncUcall([](int k, int, int, void* self) { static_cast<GlWindow*>(self)->viewer.KeyDown(arrow(k)); },
                         this);
    glutSpecialUpFuncUcall([](int k, int, int, void* self) { static_cast<GlWindow*>(self)->viewer.KeyUp(arrow(k)); },
                           this);
    glutIgnoreKeyRepeat(1);
    glutMouseFuncUcall(
        [](int button, int pressed, int x, int y, void* self) {
            Viewer& v = static_cast<GlWindow*>(self)->viewer;
            if (button != GLUT_LEFT_BUTTON && button != GLUT_RIGHT_BUTTON)
                return;
            const auto which = button == GLUT_LEFT_BUTTON ? Viewer::Left : Viewer::Right;
            if (pressed == GLUT_DOWN)
                v.ButtonDown(which, x, y);
            else
                v.ButtonUp(which);
        },
        this);
    glutMotionFuncUcall([](int x, int y, void* self) { static_cast<GlWindow*>(self)->viewer.PointerMove(x, y); }, this);
    glutPassiveMotionFuncUcall([](int x, int y, void* self) { static_cast<GlWindow*>(self)->viewer.PointerMove(x, y); },
                               this);
    // One wheel event is one notch.
    glutMouseWheelFuncUcall(
        [](int, int direction, int, int, void* self) { static_cast<GlWindow*>(self)->viewer.Wheel(direction * 120); },
        this);
    glutCloseFuncUcall([](void* self) { static_cast<GlWindow*>(self)->running = false; }, this);
    glutTimerFuncUcall(
        100, [](int, void* self) { static_cast<GlWindow*>(self)->TimerTick(); }, 0, this);
    return "";
}

void GlWindow::TimerTick()
{
    viewer.Tick();
    // Keep the screen saver and display power saving away while the model is on screen.
    if (++ticks % 100 == 0)
        if (Display* d = glXGetCurrentDisplay())
            XResetScreenSaver(d);
    glutTimerFuncUcall(
        100, [](int, void* self) { static_cast<GlWindow*>(self)->TimerTick(); }, 0, this);
}

void GlWindow::SetUpGl()
{
    glShadeModel(GL_SMOOTH);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat ambient[] = {0.5f, 0.5f, 0.5f, 1}, diffuse[] = {1, 1, 1, 1}, position[] = {0, 0, 2, 1};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHTING);

    fontBase = glGenLists(96);
    for (int c = 32; c < 128; ++c) {
        glNewList(fontBase + unsigned(c - 32), GL_COMPILE);
        glutBitmapCharacter(TextFont, c);
        glEndList();
    }
    Reshape(viewer.State().width, viewer.State().height);
}

void GlWindow::Reshape(int width, int height)
{
    if (height < 1)
        height = 1;
    viewer.Resize(width, height);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(width) / height, 0.1, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void GlWindow::Run()
{
    while (running) {
        glutMainLoopEvent();
        if (!running)
            break;
        viewer.BeginFrame();
        Draw();
        const Viewer::Actions actions = viewer.EndFrame();
        if (actions.screenshot)
            viewer.ScreenshotTaken(TakeScreenshot());
        glutSwapBuffers();
        if (actions.quit || viewer.LoadingFailed())
            running = false;
        if (actions.pause)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!viewer.Shown())
            // The loading screen needs no more than this, and the loading thread gets the processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        else if (reportRate)
            CountRate();
    }
}

void GlWindow::CountRate()
{
    const auto now = std::chrono::steady_clock::now();
    if (!rateStarted) {
        // Count from the first frame that shows the model, without the loading.
        rateStarted = true;
        rateStart = now;
        rateProcessor = double(std::clock()) / CLOCKS_PER_SEC;
        return;
    }
    ++frames;
    const double seconds = std::chrono::duration<double>(now - rateStart).count();
    if (seconds >= 2) {
        // Processor time too: on a busy machine the wall-clock rate says little about the program.
        const double processor = double(std::clock()) / CLOCKS_PER_SEC;
        std::fprintf(stderr, "Blockview: %.2f frames per second, %.2f per processor second, %llu facets\n",
                     frames / seconds, frames / (processor - rateProcessor),
                     static_cast<unsigned long long>(viewer.TheScene().Shown().FacetCount()));
        frames = 0;
        rateStart = now;
        rateProcessor = processor;
    }
}

void GlWindow::Draw()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    if (viewer.Shown()) {
        DrawScene();
        DrawOverlay();
    } else {
        const auto lines = viewer.LoadingLines();
        glColor3f(1, 1, 1);
        for (std::size_t i = 0; i < lines.size(); ++i)
            DrawText(20, TextTop + Ascent + int(i) * LineHeight, lines[i]);
    }
}

void GlWindow::DrawScene()
{
    const ViewState& s = viewer.State();
    glTranslatef(0, 0, s.zd);
    glRotatef(s.xr, 1, 0, 0);
    glRotatef(s.yr, 0, 1, 0);
    glTranslatef(s.x, s.y, s.z);
    const SceneObject& object = viewer.TheScene().Shown();
    if (object.FacetCount() == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, object.Vertices().data());
    glNormalPointer(GL_FLOAT, 0, object.Normals().data());
    glColorPointer(3, GL_BYTE, 0, object.Colours().data());
    glDrawElements(GL_QUADS, GLsizei(object.Indices().size()), GL_UNSIGNED_INT, object.Indices().data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void GlWindow::DrawText(int x, int y, const std::string& text)
{
    // Window coordinates with y downwards; the text's baseline is at y.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, viewer.State().width, viewer.State().height, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glListBase(fontBase - 32);
    for (int pass = 0; pass < 2; ++pass) {
        glRasterPos2i(x + pass, y);
        std::string printable = text;
        for (char& c : printable)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 127)
                c = '?';
        glCallLists(GLsizei(printable.size()), GL_UNSIGNED_BYTE, printable.data());
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
}

void GlWindow::DrawOverlay()
{
    if (viewer.HelpShown()) {
        const auto& lines = Viewer::HelpLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& [text, heading] = lines[i];
            if (heading)
                glColor3f(1.0f, 0.85f, 0.2f);
            else
                glColor3f(1, 1, 1);
            DrawText(heading ? 20 : 40, TextTop + Ascent + int(i) * LineHeight, text);
        }
        return;
    }
    const std::string status = viewer.StatusMessage();
    if (!status.empty()) {
        glColor3f(1, 1, 1);
        DrawText(20, TextTop + Ascent, status);
    }
}

bool GlWindow::TakeScreenshot()
{
    // The client area without its lowest 16 rows, as the picture has always been cut.
    const int width = viewer.State().width, height = viewer.State().height - 16;
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 16, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    if (glGetError() != GL_NO_ERROR)
        return false;
    return !Screenshot::Save(width, height, rgb).empty();
}
